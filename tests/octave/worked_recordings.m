## [binary, text, expected_binary, expected_text] = worked_recordings (folder)
## The worked binary recording (two channels at 1024 rows per second) and the
## worked text recording (channels A and B, three points at 1 ms).
function [binary, text, expected_binary, expected_text] = worked_recordings (folder)
  binary = fullfile (folder, "worked.bin");
  write_binary_recording (binary, 75, {1, 1, 1, [10 20 30 40]; 0, 1, 2, [7 9]});
  text = write_text_recording (folder, "worked", {"NumberOfChannels=2", "DataPoints=3", ...
                               "SamplingInterval=1000", "DataFile=worked.dat"}, ...
                               sprintf ("A 1 2 3 \nB 4,5 5 6 \n"));
  expected_binary = [0 10 7; 0.9765625 20 7; 1.953125 30 9; 2.9296875 40 9];
  expected_text = [0 1 4.5; 1 2 5; 2 3 6];
endfunction
