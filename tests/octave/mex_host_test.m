## mex_host_test (bin_dir, octave_dir, mex_dir, source_dir): the unchanged
## readers called through a plain MEX gateway, so that Octave's own MEX layer
## is their host; checks the definitions they are bound to.
function mex_host_test (bin_dir, ~, mex_dir, ~)
  addpath (mex_dir);
  work = tempname ();
  mkdir (work);
  cleanup = onCleanup (@() confirm_recursive_rmdir (false) || rmdir (work, "s"));
  [binary, text, expected_binary, expected_text] = worked_recordings (work);
  binrec = fullfile (bin_dir, "libbinrec.so");
  txtrec = fullfile (bin_dir, "libtxtrec.so");

  console = evalc ("data = recread_mex (binrec, 'readFile', 'ss', binary, '');");
  assert (data, expected_binary);
  assert (console, sprintf ("rate = 1024\nsize: 4\nsize: 2\nscanrate=1024\nchanneloff: 0\n\nscanrate=512\nchanneloff: 8\n\n"));
  assert (recread_mex (txtrec, "readFile", "sss", text, [], "B:A"), expected_text(:, [1 3 2]));
  assert (isempty (recread_mex (binrec, "getFileInfo", "s", fullfile (work, "missing.bin"))));

  ## A fatal error is an Octave error (Octave puts the gateway's name before
  ## the library's message); later calls work.
  for k = 1:200
    try
      recread_mex (binrec, "readFileEx", "sii", binary, -1, 0);
      error ("test:missed", "no error raised");
    catch err
      assert (! isempty (strfind (err.message, "Invalid skip -1: the number of rows to skip must not be negative.")), err.message);
    end_try_catch
    assert (recread_mex (binrec, "readFileEx", "sii", binary, 1, 2), expected_binary(2:3, :));
  endfor

  ## Our MAT-file writer works on Octave's matrices.
  mat = fullfile (work, "mex.mat");
  recread_mex (txtrec, "readFile", "sss", text, mat, []);
  assert (load (mat).data, expected_text);

  names = {"mxCreateDoubleMatrix", "mxGetPr", "mexPrintf", "mexErrMsgTxt", "matOpen", "matPutVariable", "matClose"};
  octaves = {"mxCreateDoubleMatrix", "mxGetPr", "mexPrintf", "mexErrMsgTxt"};
  for library = {binrec, txtrec}
    files = recread_mex ("bindings", library{1}, names);
    for i = 1:numel (names)
      if (isempty (files{i}) && strcmp (library{1}, txtrec) && strcmp (names{i}, "mexPrintf"))
        continue;  # the text reader prints nothing
      endif
      [~, file] = fileparts (files{i});
      if (any (strcmp (names{i}, octaves)))
        assert (strncmp (file, "liboctinterp", 12), "%s bound to %s", names{i}, files{i});
      else
        assert (canonicalize_file_name (files{i}), canonicalize_file_name (fullfile (bin_dir, "libmat.so")));
      endif
    endfor
  endfor
  printf ("mex_host_test: all checks passed\n");
endfunction
