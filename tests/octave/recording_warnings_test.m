## recording_warnings_test (bin_dir, octave_dir, mex_dir, source_dir): what a
## reader's result does not tell reaches the user as Octave warnings; a failed
## save's cause is in the error; paths and channel names with non-ASCII
## letters are shown and matched as they are typed.
function recording_warnings_test (bin_dir, octave_dir, ~, source_dir)
  addpath (octave_dir);
  work = tempname ();
  mkdir (work);
  cleanup = onCleanup (@() confirm_recursive_rmdir (false) || rmdir (work, "s"));
  [binary, text, expected_binary, expected_text] = worked_recordings (work);
  loadlibrary (fullfile (bin_dir, "libbinrec.so"), fullfile (source_dir, "binrec", "binrec.h"));
  loadlibrary (fullfile (bin_dir, "libtxtrec.so"), fullfile (source_dir, "txtrec", "txtrec.h"));
  warning ("off", "backtrace");
  umlaut = fullfile (work, "Müller");
  mkdir (umlaut);

  ## A truncated recording: every call that reads it warns, naming each
  ## channel with the samples it declares and holds; the result is the reader's.
  cut = fullfile (umlaut, "cut.bin");
  write_binary_recording (cut, 75, {1, 1, 1, [10 20 30 40]; 0, 1, 2, [7 9]});
  bytes = fileread (cut);
  write_bytes (cut, bytes(1:end - 5));  # channel 1 keeps 2 of its 4 samples, channel 2 none of its 2
  message = [cut ": 2 of 2 channels are truncated: channel 1 declares 4 samples and holds 2; " ...
             "channel 2 declares 2 samples and holds 0"];
  calls = {@() calllib("libbinrec", "readFile", cut, ""), @() calllib("libbinrec", "readFileEx", cut, 1, 0), ...
           @() calllib("libbinrec", "getFileInfo", cut)};
  for i = 1:numel (calls)
    expect_warning (calls{i}, "recread:truncated", message);
  endfor
  one_cut = fullfile (work, "one_cut.bin");
  write_bytes (one_cut, bytes(1:end - 1));
  expect_warning (@() calllib ("libbinrec", "readFile", one_cut, ""), "recread:truncated",
                  [one_cut ": 1 of 2 channels is truncated: channel 2 declares 2 samples and holds 1"]);
  expect_warning (@() calllib ("libbinrec", "readFile", binary, ""), "", "");  # a whole recording: none
  warning ("off", "recread:truncated");
  assert (expect_warning (@() calllib ("libbinrec", "readFile", cut, "")), calllib ("libbinrec", "readFile", cut, ""));
  warning ("on", "recread:truncated");

  ## Text recordings: a listed channel that no line has; a data file with
  ## fewer lines or values than its header declares.
  data_path = fullfile (work, "worked.dat");
  columns = expect_warning (@() calllib ("libtxtrec", "readFile", text, [], "A:Nope:b:nope:Nope"), "recread:unknownChannel",
                            [text ": no line of the data file " data_path " has the channels \"Nope\", \"nope\"; their columns are zeros"]);
  assert (columns, [expected_text(:, 1:2), zeros(3, 1), expected_text(:, 3), zeros(3, 2)]);
  expect_warning (@() calllib ("libtxtrec", "readFile", text, [], "Fp2"), "recread:unknownChannel",
                  [text ": no line of the data file " data_path " has the channel \"Fp2\"; its column is zeros"]);
  expect_warning (@() calllib ("libtxtrec", "readFile", text, [], "b:A"), "", "");
  header = {"NumberOfChannels=2", "DataPoints=3", "SamplingInterval=1000", "DataFile=short.dat"};
  three = {"NumberOfChannels=3", "DataPoints=3", "SamplingInterval=1000", "DataFile=short.dat"};
  declared = " holds fewer values than the header declares ";
  short_cases = {
    header, "A 1 2 3 \nB 4 5 \n",  [],  "(NumberOfChannels=2, DataPoints=3): line 2 (B) holds 2 values; the last of the result's 6 cells is zero"
    header, "A 1 2 3\nB 4 5 6 \n", [],  "(NumberOfChannels=2, DataPoints=3): line 1 (A) holds 2 values; the last of the result's 6 cells is zero"
    three,  "A 1 2 3 \nB 4 5 6 \n","",  "(NumberOfChannels=3, DataPoints=3): 2 lines for 3 channels; the last 3 of the result's 9 cells are zeros"
    header, "A 1 2 3 \nB 4 5 \n",  "B", "(DataPoints=3): channel \"B\" (line 2) holds 2 values"
    header, "A 1 \n 2 3 \nB 4 \n", "a:B", "(DataPoints=3): channel \"B\" (line 3) holds 1 value"
    ## A name is shown cut after 40 characters, whatever its length.
    header, ["A 1 2 3 \n" repmat("L", 1, 50) " 4 5 \n"], [], ["(NumberOfChannels=2, DataPoints=3): line 2 (" ...
                                                              repmat("L", 1, 40) "...) holds 2 values; the last of the result's 6 cells is zero"]
  };
  for i = 1:rows (short_cases)
    [lines, data, list, detail] = short_cases{i, :};
    short = write_text_recording (work, "short", lines, sprintf (data));
    expect_warning (@() calllib ("libtxtrec", "readFile", short, [], list), "recread:shortData",
                    [short ": the data file " fullfile(work, "short.dat") declared detail]);
  endfor
  short = write_text_recording (work, "short", header, sprintf ("A 1 2 3 \nB 4 5 6 7 \n"));
  expect_warning (@() calllib ("libtxtrec", "readFile", short, [], "A"), "", "");  # what A's column takes is there
  short = write_text_recording (work, "short", header, sprintf ("A 1 2 \n"));
  warning ("off", "recread:shortData");
  expect_warning (@() calllib ("libtxtrec", "readFile", short, [], "A:B"), "recread:unknownChannel",
                  [short ": no line of the data file " fullfile(work, "short.dat") " has the channel \"B\"; its column is zeros"]);
  warning ("on", "recread:shortData");

  ## A failed save: the reader's message, then the cause the host runtime gave.
  for reader = {{"libbinrec", binary}, {"libtxtrec", text, []}}
    mat = fullfile (umlaut, "none", "out.mat");
    try
      calllib (reader{1}{1}, "readFile", reader{1}{2}, mat, reader{1}{3:end});
      error ("test:missed", "no error raised");
    catch err
      assert (err.identifier, "calllib:libraryError");
      assert (double (err.message), double (["Error using matPutVariable on line\nMAT-file: cannot write " mat ...
                                             ": No such file or directory"]));
    end_try_catch
  endfor

  ## Paths with non-ASCII letters shown as the file system has them, the
  ## readers' own texts in code page 1252 shown right beside them.
  try
    calllib ("libbinrec", "readFile", cut, cut);
    error ("test:missed", "no error raised");
  catch err
    assert (double (err.message), double (["Refusing to save the MAT-file over the recording it is read from: " cut]));
  end_try_catch
  no_data = write_text_recording (umlaut, "nodata", {"NumberOfChannels=1", "DataPoints=1", "SamplingInterval=1000", "DataFile=none.dat"}, []);
  try
    calllib ("libtxtrec", "readFile", no_data, [], []);
    error ("test:missed", "no error raised");
  catch err
    assert (err.identifier, "recread:fileNotFound");
    assert (double (err.message), double (["DatFile konnte nicht geöffnet werden!\ncannot open " ...
                                           fullfile(umlaut, "none.dat") ": No such file or directory"]));
  end_try_catch

  ## A channel name typed in Octave selects the line whose name reads the
  ## same, in a UTF-8 data file and in a code page 1252 one.
  for encoding = {{"utf8", uint8("Tür")}, {"cp1252", uint8([84 252 114])}}
    [name, door] = encoding{1}{:};
    hdr = write_text_recording (work, name, {"NumberOfChannels=2", "DataPoints=3", "SamplingInterval=1000", ["DataFile=" name ".dat"]}, ...
                                [uint8("B 4 5 6 \n"), door, uint8(" 1 2 3 \n")]);
    result = expect_warning (@() calllib ("libtxtrec", "readFile", hdr, [], "Tür:B"), "", "");
    assert (isequal (result, [expected_text(:, 1), [1 2 3; 4 5 6]']), "%s", name);
    expect_warning (@() calllib ("libtxtrec", "readFile", hdr, [], "Tor:Tür"), "recread:unknownChannel",
                    [hdr ": no line of the data file " fullfile(work, [name ".dat"]) " has the channel \"Tor\"; its column is zeros"]);
    expect_warning (@() calllib ("libtxtrec", "readFile", hdr, [], "TÜR"), "recread:unknownChannel",
                    [hdr ": no line of the data file " fullfile(work, [name ".dat"]) " has the channel \"TÜR\"; its column is zeros"]);
  endfor

  unloadlibrary ("libbinrec");
  unloadlibrary ("libtxtrec");
  printf ("recording_warnings_test: all checks passed\n");
endfunction

## result = expect_warning (call, id, message): call () issues, as its last
## warning, id with message; with id "" it issues none. Its result is returned.
function result = expect_warning (call, id, message)
  lastwarn ("", "");
  result = call ();
  [shown, shown_id] = lastwarn ();
  if (nargin > 1)
    assert (shown_id, id);
    assert (double (shown), double (message));
  endif
endfunction
