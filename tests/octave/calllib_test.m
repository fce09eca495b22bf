## calllib_test (bin_dir, octave_dir, mex_dir, source_dir): loadlibrary and
## calllib on the unchanged readers, headless; errors out on the first failure.
function calllib_test (bin_dir, octave_dir, ~, source_dir)
  addpath (octave_dir);
  work = tempname ();
  mkdir (work);
  cleanup = onCleanup (@() confirm_recursive_rmdir (false) || rmdir (work, "s"));
  [binary, text, expected_binary, expected_text] = worked_recordings (work);
  binrec_h = fullfile (source_dir, "binrec", "binrec.h");
  txtrec_h = fullfile (source_dir, "txtrec", "txtrec.h");

  ## A header whose prototype calllib cannot call, then the real header.
  odd_h = fullfile (work, "odd.h");
  fid = fopen (odd_h, "w");
  fprintf (fid, "/* odd */\n#include <stdint.h>\nmxArray* readFile(const char* h, double x, const char* c);\n");
  fprintf (fid, "mxArray* notDefinedHere(const char* x);\n");
  fclose (fid);
  [notfound, warnings] = loadlibrary (fullfile (bin_dir, "libtxtrec"), odd_h);
  assert (libisloaded ("libtxtrec"));
  assert (notfound, {"notDefinedHere"});
  assert (warnings, "readFile: calllib cannot call it: parameter type 'double x' is not supported (only const char* and int32_t or int) (mxArray* readFile(const char* h, double x, const char* c))");
  expect_error (@() calllib ("libtxtrec", "readFile", text, [], []), "calllib:notCallable", "cannot be called: parameter type 'double x'");
  expect_error (@() calllib ("libtxtrec", "notDefinedHere", "x"), "calllib:noFunction", "library 'libtxtrec' has no function 'notDefinedHere'");
  assert (libfunctions ("libtxtrec"), {"readFile"});
  unloadlibrary ("libtxtrec");
  assert (! libisloaded ("libtxtrec"));

  ## Lookup: beside the header (nothing else would find this copy), a full
  ## path, and a bare name on Octave's path.
  beside = fullfile (work, "beside");
  mkdir (beside);
  copyfile (binrec_h, beside);
  copyfile (fullfile (bin_dir, "libbinrec.so"), beside);
  loadlibrary ("binrec", fullfile (beside, "binrec.h"));
  assert (calllib ("libbinrec", "getFileInfo", binary), [1024; 2; 4]);
  unloadlibrary ("libbinrec");
  loadlibrary (fullfile (bin_dir, "libbinrec.so"), binrec_h);
  addpath (bin_dir);
  loadlibrary ("txtrec", txtrec_h);
  assert (libisloaded ("libbinrec") && libisloaded ("libtxtrec"));
  clear functions;  # the loader stays in place while libraries are loaded
  assert (libisloaded ("libbinrec") && mislocked ("__recread_calllib__"));
  assert (libfunctions ("libbinrec"), {"getFileInfo"; "readFile"; "readFileEx"});
  full = libfunctions ("libbinrec", "-full");
  assert (! isempty (strfind (full{3}, "readFileEx(const char* fileName, int32_t skip, int32_t count)")));

  ## The worked binary recording, its console lines in order.
  console = evalc ("data = calllib ('libbinrec', 'readFile', binary, '');");
  assert (data, expected_binary);  # exact
  assert (console, sprintf ("rate = 1024\nsize: 4\nsize: 2\nscanrate=1024\nchanneloff: 0\n\nscanrate=512\nchanneloff: 8\n\n"));
  assert (calllib ("libbinrec", "readFile", binary, []), expected_binary);
  assert (calllib ("libbinrec", "getFileInfo", binary), [1024; 2; 4]);

  ## A window.
  long = fullfile (work, "long.bin");
  write_binary_recording (long, 75, {1, 1, 1, 100:119; 0, 2, 2, 1:5});
  whole = calllib ("libbinrec", "readFile", long, "");
  window = calllib ("libbinrec", "readFileEx", long, 10, 5);
  assert (window(:, 1), [9.765625; 10.7421875; 11.71875; 12.6953125; 13.671875]);
  assert (window(:, 2:end), whole(11:15, 2:end));
  assert (calllib ("libbinrec", "readFileEx", long, int32 (0), 0), whole);
  assert (size (calllib ("libbinrec", "readFileEx", long, 20, 0)), [0 3]);

  ## Null results (each with a warning: read_failures_test).
  warning ("off", "recread:fileNotFound", "local");
  warning ("off", "recread:notARegularFile", "local");
  for f = {"getFileInfo", "readFile"}
    args = {fullfile(work, "missing.bin"), ""}(1:1 + strcmp (f{1}, "readFile"));
    r = calllib ("libbinrec", f{1}, args{:});
    assert (isempty (r) && isequal (size (r), [0 0]) && isa (r, "double"));
  endfor
  assert (isempty (calllib ("libbinrec", "readFileEx", work, 0, 0)));

  ## Text recording, channel selection.
  assert (calllib ("libtxtrec", "readFile", text, "", []), expected_text);
  assert (calllib ("libtxtrec", "readFile", text, [], "b"), expected_text(:, [1 3]));
  assert (calllib ("libtxtrec", "readFile", text, [], "B:A"), expected_text(:, [1 3 2]));

  ## Fatal errors: the library's message, in UTF-8, then later calls work.
  try
    calllib ("libbinrec", "readFileEx", binary, -1, 0);
    error ("test:missed", "no error raised");
  catch err
    assert (err.message, "Invalid skip -1: the number of rows to skip must not be negative.");
    assert (err.identifier, "calllib:libraryError");
  end_try_catch
  assert (calllib ("libbinrec", "readFile", binary, ""), expected_binary);
  no_data = write_text_recording (work, "nodata", {"NumberOfChannels=2", "DataPoints=3", ...
                                  "SamplingInterval=1000", "DataFile=none.dat"}, []);
  try
    calllib ("libtxtrec", "readFile", no_data, [], []);
    error ("test:missed", "no error raised");
  catch err
    assert (double (err.message), double (["DatFile konnte nicht geöffnet werden!\ncannot open " ...
                                           fullfile(work, "none.dat") ": No such file or directory"]));
    assert (err.identifier, "recread:fileNotFound");
  end_try_catch
  assert (calllib ("libtxtrec", "readFile", text, [], []), expected_text);

  ## Memory stays flat over 1,000 failing calls.
  live = __recread_calllib__ ("live");
  rss_before = resident_kb ();
  for k = 1:1000
    try
      calllib ("libtxtrec", "readFile", no_data, [], "A");
    catch
    end_try_catch
    try
      calllib ("libbinrec", "readFileEx", long, -k, 0);
    catch
    end_try_catch
  endfor
  assert (__recread_calllib__ ("live"), live);
  assert (resident_kb () - rss_before < 4096, "resident memory grew by %d kB", resident_kb () - rss_before);

  ## MAT-files load back, Level 5 and 7.3.
  mat5 = fullfile (work, "five.mat");
  saved = calllib ("libbinrec", "readFile", long, mat5);
  assert (load (mat5).data, saved);
  mat_text = fullfile (work, "text.mat");
  calllib ("libtxtrec", "readFile", text, mat_text, "B");
  assert (load (mat_text).data, expected_text(:, [1 3]));
  __recread_calllib__ ("mat73threshold", 0);
  mat73 = fullfile (work, "seven.mat");
  saved = calllib ("libbinrec", "readFile", long, mat73);
  __recread_calllib__ ("mat73threshold", 2 ^ 31);
  fid = fopen (mat73, "r"); signature = fread (fid, [1 520], "uint8=>char"); fclose (fid);
  assert (signature(514:516), "HDF");  # the 7.3 format: HDF5 after a 512-byte preamble
  assert (load (mat73).data, saved);

  ## Wrong calls.
  expect_error (@() calllib ("libnone", "readFile", binary, ""), "calllib:notLoaded", "library 'libnone' is not loaded");
  expect_error (@() calllib ("libbinrec", "mxCreateDoubleMatrix", 1, 1, 0), "calllib:noFunction", "has no function 'mxCreateDoubleMatrix'");
  expect_error (@() calllib ("libbinrec", "readFile", binary), "calllib:argumentCount", "readFile takes 2 arguments, got 1");
  expect_error (@() calllib ("libbinrec", "readFile", 5, ""), "calllib:argumentType", "argument 1 of readFile must be a character string");
  expect_error (@() calllib ("libbinrec", "readFileEx", binary, "10", 5), "calllib:argumentType", "argument 2 of readFileEx must be a real numeric scalar");
  expect_error (@() calllib ("libbinrec", "readFileEx", binary, [1 2], 5), "calllib:argumentType", "must be a real numeric scalar");
  expect_error (@() calllib ("libbinrec", "readFileEx", binary, 2 ^ 31, 5), "calllib:outOfRange", "2147483648, does not fit the parameter's type int32_t");
  expect_error (@() calllib ("libbinrec", "readFileEx", binary, 0, -2 ^ 31 - 1), "calllib:outOfRange", "does not fit the parameter's type int32_t");
  expect_error (@() loadlibrary ("libnowhere", binrec_h), "loadlibrary:cannotLoad", "cannot load libnowhere.so");
  expect_error (@() loadlibrary (fullfile (work, "libnowhere.so"), binrec_h), "loadlibrary:libraryNotFound", "library '.*libnowhere.so' not found");
  expect_error (@() loadlibrary ("libbinrec", fullfile (work, "none.h")), "loadlibrary:headerNotFound", "header file '.*none.h' not found");
  expect_error (@() unloadlibrary ("libnone"), "unloadlibrary:notLoaded", "library 'libnone' is not loaded");

  ## The readers talk to the stand-in beside them, not to Octave's MEX functions.
  bound = __recread_calllib__ ("bindings", "libbinrec");
  expected = struct ("mxCreateDoubleMatrix", "libmx.so", "mxGetPr", "libmx.so", "mexPrintf", "libmex.so", ...
                     "mexErrMsgTxt", "libmex.so", "matOpen", "libmat.so", "matPutVariable", "libmat.so", ...
                     "matClose", "libmat.so");
  for name = fieldnames (expected)'
    assert (canonicalize_file_name (bound.(name{1})), canonicalize_file_name (fullfile (bin_dir, expected.(name{1}))));
  endfor

  ## A result outlives the library.
  kept = calllib ("libbinrec", "readFile", binary, "");
  unloadlibrary ("libbinrec");
  unloadlibrary ("libtxtrec");
  assert (kept, expected_binary);
  assert (__recread_calllib__ ("live"), 0);
  printf ("calllib_test: all checks passed\n");
endfunction

function kb = resident_kb ()
  pages = sscanf (fileread ("/proc/self/statm"), "%d");
  kb = pages(2) * 4;
endfunction
