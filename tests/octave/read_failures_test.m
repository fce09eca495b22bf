## read_failures_test (bin_dir, octave_dir, mex_dir, source_dir): a read that
## fails through calllib tells which file and why, with an identifier of the
## failure's kind, beside the library's own result and message; a file of the
## other kind, or a text recording's data file, is told as what it is.
function read_failures_test (bin_dir, octave_dir, ~, source_dir)
  addpath (octave_dir);
  work = tempname ();
  mkdir (work);
  cleanup = onCleanup (@() confirm_recursive_rmdir (false) || rmdir (work, "s"));
  [binary, text] = worked_recordings (work);
  data = fullfile (work, "worked.dat");
  loadlibrary (fullfile (bin_dir, "libbinrec.so"), fullfile (source_dir, "binrec", "binrec.h"));
  loadlibrary (fullfile (bin_dir, "libtxtrec.so"), fullfile (source_dir, "txtrec", "txtrec.h"));
  warning ("off", "backtrace");
  setenv ("RECREAD_QUIET", "1");
  missing = fullfile (work, "missing.bin");
  lost = write_text_recording (work, "lost", {"NumberOfChannels=1", "DataPoints=2", "SamplingInterval=1000", ...
                                              "DataFile=lost.dat"}, []);
  table = fullfile (work, "table.bin");  # three descriptors announced, two there
  write_binary_recording (table, 75, {1, 1, 1, [10 20 30 40]; 0, 1, 2, [7 9]});
  bytes = fileread (table);
  bytes(8) = char (3);
  write_bytes (table, bytes(1:36 + 80));
  no_points = write_text_recording (work, "nopoints", {"NumberOfChannels=1", "SamplingInterval=1000", ...
                                                       "DataFile=worked.dat"}, []);
  no_file = ": No such file or directory";
  header_is = [text " is a text recording's header: use the text reader (libtxtrec, txtrec.h)"];
  data_is = [data " is the data file of a text recording: open its header"];
  binary_is = [binary " is a binary recording: use the binary reader (libbinrec, binrec.h)"];

  ## Errors: the library's message unchanged, then which file and why.
  ## {library, function, arguments, identifier, the library's message (a pattern), the account}
  errors = {
    "libbinrec", "readFile",    {text, ""},    "recread:wrongKind", "^Channel table is truncated: expected \\d+ descriptors\\.$", header_is
    "libbinrec", "getFileInfo", {text},        "recread:wrongKind", "", header_is
    "libbinrec", "readFileEx",  {data, 0, 0},  "recread:wrongKind", "", data_is
    "libbinrec", "readFile",    {table, ""},   "recread:damaged",   "^Channel table is truncated: expected 3 descriptors\\.$", [table ": damaged binary recording"]
    "libtxtrec", "readFile",    {binary, [], []}, "recread:wrongKind", "^DataFile konnte nicht ermittelt werden!$", binary_is
    "libtxtrec", "readFile",    {data, [], "A"},  "recread:wrongKind", "^DataFile konnte nicht ermittelt werden!$", data_is
    "libtxtrec", "readFile",    {fullfile(work, "missing.hdr"), [], []}, "recread:fileNotFound", "^Datei konnte nicht geladen werden!$", ["cannot open " fullfile(work, "missing.hdr") no_file]
    "libtxtrec", "readFile",    {work, [], []},   "recread:notARegularFile", "^Datei konnte nicht geladen werden!$", ["cannot open " work ": Is a directory"]
    "libtxtrec", "readFile",    {lost, [], []},   "recread:fileNotFound", "^DatFile konnte nicht geöffnet werden!$", ["cannot open " fullfile(work, "lost.dat") no_file]
    "libtxtrec", "readFile",    {no_points, [], []}, "recread:damaged", "", [no_points ": the header has no valid DataPoints"]
  };
  for i = 1:rows (errors)
    [library, name, args, id, message, account] = errors{i, :};
    try
      calllib (library, name, args{:});
      error ("test:missed", "no error raised by %s %s", name, args{1});
    catch err
      assert (strcmp (err.identifier, id), "%s %s: %s: %s", name, args{1}, err.identifier, err.message);
      lines = strsplit (err.message, "\n");
      assert (numel (lines) == 2, "%s", err.message);
      assert (double (lines{2}), double (account));
      assert (isempty (message) || ! isempty (regexp (lines{1}, message, "once")), "%s", lines{1});
    end_try_catch
  endfor

  ## The binary reader's null results stay [], with a warning naming the file and the reason.
  folder = fullfile (work, "folder.bin");
  mkdir (folder);
  nulls = {
    "getFileInfo", {missing},       "recread:fileNotFound",    ["cannot open " missing no_file]
    "readFile",    {missing, ""},   "recread:fileNotFound",    ["cannot open " missing no_file]
    "readFileEx",  {missing, 0, 0}, "recread:fileNotFound",    ["cannot open " missing no_file]
    "readFile",    {folder, ""},    "recread:notARegularFile", ["cannot open " folder ": Is a directory"]
  };
  for i = 1:rows (nulls)
    [name, args, id, message] = nulls{i, :};
    lastwarn ("", "");
    r = calllib ("libbinrec", name, args{:});
    [shown, shown_id] = lastwarn ();
    assert (isempty (r) && isequal (size (r), [0 0]) && isa (r, "double"));
    assert (shown_id, id);
    assert (double (shown), double (message));
  endfor
  warning ("error", "recread:fileNotFound");  # a loop over many files can stop at the first missing one
  try
    calllib ("libbinrec", "readFile", missing, "");
    error ("test:missed", "no error raised");
  catch err
    assert (err.identifier, "recread:fileNotFound");
  end_try_catch
  warning ("on", "recread:fileNotFound");

  ## A failure that is none of the file's keeps the library's identifier.
  try
    calllib ("libbinrec", "readFileEx", binary, -1, 0);
    error ("test:missed", "no error raised");
  catch err
    assert (err.identifier, "calllib:libraryError");
    assert (err.message, "Invalid skip -1: the number of rows to skip must not be negative.");
  end_try_catch
  lastwarn ("", "");
  assert (size (calllib ("libbinrec", "readFile", binary, "")), [4 3]);
  assert (lastwarn (), "");

  unloadlibrary ("libbinrec");
  unloadlibrary ("libtxtrec");
  printf ("read_failures_test: all checks passed\n");
endfunction
