## loader_test (bin_dir, octave_dir, mex_dir, source_dir): loadlibrary and
## calllib as a user of the numerical host expects them: the header found on
## the path, both outputs, aliases, headers that do not fit refused,
## identifiers on every error, arguments converted to the parameter's type,
## and the console lines quieted.
function loader_test (bin_dir, octave_dir, ~, source_dir)
  addpath (octave_dir);
  work = tempname ();
  mkdir (work);
  here = pwd ();
  cleanup = onCleanup (@() cd (here) || confirm_recursive_rmdir (false) || rmdir (work, "s"));
  [binary, text, expected_binary, expected_text] = worked_recordings (work);
  headers = fullfile (work, "headers");
  mkdir (headers);
  copyfile (fullfile (source_dir, "binrec", "binrec.h"), headers);
  copyfile (fullfile (source_dir, "txtrec", "txtrec.h"), headers);
  elsewhere = fullfile (work, "elsewhere");
  mkdir (elsewhere);
  cd (elsewhere);

  ## Headers by name on Octave's path, the library by name too, from a
  ## folder that holds neither; ".h" is added to a name without it.
  addpath (headers);
  addpath (bin_dir);
  [notfound, warnings] = loadlibrary ("libbinrec", "binrec.h");
  assert (isempty (notfound) && iscell (notfound) && ischar (warnings) && isempty (warnings));
  assert (calllib ("libbinrec", "getFileInfo", binary), [1024; 2; 4]);
  loadlibrary ("txtrec", "txtrec");
  assert (calllib ("libtxtrec", "readFile", text, [], "b"), expected_text(:, [1 3]));
  unloadlibrary ("libtxtrec");
  unloadlibrary ("libbinrec");
  rmpath (headers);
  ## Beside the library, when neither the current folder nor the path has it.
  copyfile (fullfile (bin_dir, "libbinrec.so"), headers);
  loadlibrary (fullfile (headers, "libbinrec.so"), "binrec.h");
  assert (calllib ("libbinrec", "readFile", binary, ""), expected_binary);
  unloadlibrary ("libbinrec");
  delete (fullfile (headers, "libbinrec.so"));
  addpath (headers);

  ## An alias names the library for every other function; the same library
  ## may be loaded under two names, a name in use by another library is refused.
  loadlibrary ("libbinrec", "binrec.h", "alias", "bin");
  assert (libisloaded ("bin") && ! libisloaded ("libbinrec"));
  assert (libfunctions ("bin"), {"getFileInfo"; "readFile"; "readFileEx"});
  assert (calllib ("bin", "readFileEx", binary, 1, 2), expected_binary(2:3, :));
  loadlibrary ("libbinrec", "binrec.h", "ALIAS", "bin2");
  loadlibrary ("libbinrec", "binrec.h", "alias", "bin");  # loaded already: nothing happens
  expect_error (@() loadlibrary ("libtxtrec", "txtrec.h", "alias", "bin"), "loadlibrary:nameInUse", "the name 'bin' is in use by .*libbinrec.so");
  unloadlibrary ("bin");
  assert (! libisloaded ("bin") && calllib ("bin2", "getFileInfo", binary)(1) == 1024);
  unloadlibrary ("bin2");

  ## A header of the other reader, or one declaring functions the library
  ## lacks, is refused at loadlibrary, not by a crash at the first call.
  for attempt = {{"libtxtrec", "binrec.h", "is not the header of .*libtxtrec.so, the text recording reader \\(whose header is txtrec.h\\); it declares mxArray\\* readFile\\(const char\\* fileName, const char\\* matFileName\\), the library has mxArray\\* readFile\\(const char\\* headerFileName, const char\\* matFileName, const char\\* channelList\\)"}, ...
                 {"libbinrec", "txtrec.h", "is not the header of .*libbinrec.so, the binary recording reader \\(whose header is binrec.h\\); it declares mxArray\\* readFile\\(const char\\* headerFileName"}}
    [library, header, pattern] = attempt{1}{:};
    expect_error (@() loadlibrary (library, header), "loadlibrary:wrongHeader", pattern);
    expect_error (@() assign_outputs (library, header), "loadlibrary:wrongHeader", pattern);
    assert (! libisloaded (library));
  endfor
  partial = fullfile (work, "partial.h");
  write_file (partial, "mxArray* getFileInfo(const char* f);\nmxArray* getFileSummary(const char* f);\nmxArray* readFileFast(const char* f);\n");
  expect_error (@() loadlibrary ("libbinrec", partial), "loadlibrary:functionNotFound", "declares the functions getFileSummary and readFileFast, which .*libbinrec.so does not define");
  assert (! libisloaded ("libbinrec"));
  ## Asked for notfound, loadlibrary loads it as the numerical host does.
  [notfound, warnings] = loadlibrary ("libbinrec", partial);
  assert (notfound, {"getFileSummary", "readFileFast"});
  assert (warnings, "");
  assert (libfunctions ("libbinrec"), {"getFileInfo"});
  assert (calllib ("libbinrec", "getFileInfo", binary), [1024; 2; 4]);
  unloadlibrary ("libbinrec");
  ## Octave lives on, and the right headers load.
  loadlibrary ("libtxtrec", "txtrec.h");
  loadlibrary ("libbinrec", "binrec.h");
  assert (calllib ("libtxtrec", "readFile", text, "", []), expected_text);

  ## Identifiers of the loader's errors (calllib_test has the calls').
  folder_h = fullfile (work, "folder.h");
  mkdir (folder_h);
  cases = {
    @() loadlibrary("libbinrec", "nowhere.h"),                    "loadlibrary:headerNotFound",   "header file 'nowhere.h' not found in the current folder, on Octave's path or beside the library"
    @() loadlibrary("libbinrec", folder_h),                       "loadlibrary:headerNotFound",   "folder.h' not found"
    @() loadlibrary(fullfile(work, "libnone"), "binrec.h"),       "loadlibrary:libraryNotFound",  "library '.*libnone' not found"
    @() loadlibrary("libnone", "binrec.h"),                       "loadlibrary:cannotLoad",       "cannot load libnone.so: "
    @() loadlibrary("libbinrec", "binrec.h", "mfilename", "x"),   "loadlibrary:badOption",        "unknown option 'mfilename'; the only option is 'alias'"
    @() loadlibrary("libbinrec", "binrec.h", "alias"),            "loadlibrary:badOption",        "options come in pairs"
    @() loadlibrary("libbinrec", "binrec.h", "alias", 5),         "loadlibrary:badOption",        "the alias must be a non-empty character row"
    @() libfunctions("libnone"),                                  "libfunctions:notLoaded",       "library 'libnone' is not loaded"
    @() libfunctions("libbinrec", "-brief"),                      "libfunctions:badOption",       "the only option is \"-full\""
    @() unloadlibrary("bin"),                                     "unloadlibrary:notLoaded",      "library 'bin' is not loaded"
  };
  for i = 1:rows (cases)
    expect_error (cases{i, :});
  endfor

  ## Numbers for int32_t parameters: rounded, halves away from zero, as
  ## int32 () rounds; any numeric class or logical; refused where they do not fit.
  conversions = {
    2.5,          3
    1.4999,       1
    0.5,          1
    -0.4,         0
    single(1.5),  2
    int8(2),      2
    uint64(1),    1
    true,         1
  };
  for i = 1:rows (conversions)
    [value, skip] = conversions{i, :};
    window = calllib ("libbinrec", "readFileEx", binary, value, 0);
    assert (isequal (window, calllib ("libbinrec", "readFileEx", binary, skip, 0)), "skip %s", disp_value (value));
    assert (window(:, 2:end), expected_binary(skip + 1:end, 2:end));
  endfor
  assert (calllib ("libbinrec", "readFileEx", binary, 0, 2147483647.4), expected_binary);
  expect_error (@() calllib ("libbinrec", "readFileEx", binary, -0.5, 0), "calllib:libraryError", "^Invalid skip -1: ");
  expect_error (@() calllib ("libbinrec", "readFileEx", binary, -2147483648.4, 0), "calllib:libraryError", "^Invalid skip -2147483648: ");
  refused = {
    2147483647.5,     "calllib:outOfRange",   "argument 3 of readFileEx, 2147483647.5, does not fit the parameter's type int32_t \\(-2147483648 to 2147483647\\)"
    -2147483648.5,    "calllib:outOfRange",   "argument 3 of readFileEx, -2147483648.5, does not fit"
    Inf,              "calllib:outOfRange",   "argument 3 of readFileEx, Inf, does not fit"
    NaN,              "calllib:outOfRange",   "argument 3 of readFileEx is NaN, which no int32_t can hold"
    int64(2)^40,      "calllib:outOfRange",   "1099511627776, does not fit"
    uint32(4e9),      "calllib:outOfRange",   "4000000000, does not fit"
    complex(1, 1),    "calllib:argumentType", "argument 3 of readFileEx must be a real numeric scalar \\(or a logical one\\)"
    {},               "calllib:argumentType", "must be a real numeric scalar"
    [],               "calllib:argumentType", "must be a real numeric scalar"
  };
  for i = 1:rows (refused)
    expect_error (@() calllib ("libbinrec", "readFileEx", binary, 0, refused{i, 1}), refused{i, 2:3});
  endfor

  ## The console lines: evalc captures them; RECREAD_QUIET keeps them off the
  ## console (results, warnings and errors unchanged), from the next call on.
  lines = sprintf ("rate = 1024\nsize: 4\nsize: 2\nscanrate=1024\nchanneloff: 0\n\nscanrate=512\nchanneloff: 8\n\n");
  assert (evalc ("calllib ('libbinrec', 'readFile', binary, '');"), lines);
  for quiet = {"1", "yes"}
    setenv ("RECREAD_QUIET", quiet{1});
    console = evalc ("data = calllib ('libbinrec', 'readFile', binary, '');");
    assert (console, "");
    assert (data, expected_binary);
  endfor
  expect_error (@() calllib ("libbinrec", "readFileEx", binary, -1, 0), "calllib:libraryError", "^Invalid skip -1: the number of rows to skip must not be negative.$");
  for shown = {"0", ""}
    setenv ("RECREAD_QUIET", shown{1});
    assert (evalc ("calllib ('libbinrec', 'readFile', binary, '');"), lines);
  endfor
  unsetenv ("RECREAD_QUIET");
  unloadlibrary ("libbinrec");
  unloadlibrary ("libtxtrec");
  printf ("loader_test: all checks passed\n");
endfunction

function assign_outputs (library, header)
  [~, ~] = loadlibrary (library, header);
endfunction

function write_file (path, text)
  fid = fopen (path, "w");
  fputs (fid, text);
  fclose (fid);
endfunction

function text = disp_value (value)
  text = sprintf ("%s %s", class (value), num2str (double (value)));
endfunction
