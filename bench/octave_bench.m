## octave_bench (bin_dir, octave_dir, work_dir, threads): in one Octave
## session, the readers through calllib against the decode an Octave user
## writes by hand: the binary recording against fseek/fread/repelem (results
## checked bit-identical), the text recording against dlmread and textscan.
## Prints times (first call with the file evicted from the page cache, then
## the best of the warm repeats), ratios naming both sides and their threads
## (threads: what a reader call may use here; the hand-written decodes run on
## one), and peak memory above the session's baseline. Any failure is an
## error, which ends octave-cli with a non-zero status.
function octave_bench (bin_dir, octave_dir, work_dir, threads)
  lib_threads = sprintf ("up to %d thread%s", threads, ifelse_plural (threads));
  addpath (octave_dir);
  source = fileparts (fileparts (mfilename ("fullpath")));
  loadlibrary (fullfile (bin_dir, "libbinrec.so"), fullfile (source, "binrec", "binrec.h"));
  loadlibrary (fullfile (bin_dir, "libtxtrec.so"), fullfile (source, "txtrec", "txtrec.h"));
  binary = fullfile (work_dir, "bench.bin");
  text = fullfile (work_dir, "bench.hdr");
  info = dir (binary);
  printf ("binary recording: %.1f MiB\n", info.bytes / 2^20);

  [t_lib, peak_lib, lib] = measure (binary, @() quiet_call ("libbinrec", "readFile", binary, ""));
  result_mib = numel (lib) * 8 / 2^20;
  printf ("result: %d x %d doubles, %.1f MiB\n", rows (lib), columns (lib), result_mib);
  clear lib;
  [t_hand, peak_hand, hand] = measure (binary, @() hand_decode (binary));
  lib = quiet_call ("libbinrec", "readFile", binary, "");
  identical = isequal (size (lib), size (hand)) && all (typecast (lib(:), "uint64") == typecast (hand(:), "uint64"));
  clear lib hand;
  report (["calllib readFile, " lib_threads], t_lib, peak_lib, result_mib);
  report ("fseek/fread/repelem, 1 thread", t_hand, peak_hand, result_mib);
  printf ("bit-identical: %s\n", mat2str (identical));
  if (! identical)
    error ("octave_bench: calllib and the hand-written decode differ");
  endif
  printf ("fseek/fread/repelem (1 thread) / calllib readFile (%s): first %.3f / %.3f s = %.2f, warm %.3f / %.3f s = %.2f (goal >= 2)\n",
          lib_threads, t_hand(1), t_lib(1), t_hand(1) / t_lib(1), t_hand(2), t_lib(2), t_hand(2) / t_lib(2));
  printf ("peak / result: calllib readFile (%s) %.1f / %.1f MiB = %.2f (goal <= 1.3); fseek/fread/repelem (1 thread) %.1f / %.1f MiB = %.2f\n\n",
          lib_threads, peak_lib, result_mib, peak_lib / result_mib, peak_hand, result_mib, peak_hand / result_mib);

  info = dir (fullfile (work_dir, "bench.dat"));
  printf ("text recording: %.1f MiB of data\n", info.bytes / 2^20);
  [t_txt, peak_txt, txt] = measure (text, @() calllib ("libtxtrec", "readFile", text, [], []));
  result_mib = numel (txt) * 8 / 2^20;
  [t_dlm, peak_dlm, dlm] = measure (text, @() dlmread_decode (text));
  [t_ts, peak_ts, ts] = measure (text, @() textscan_decode (text), 1);
  report (["calllib txtrec readFile, " lib_threads], t_txt, peak_txt, result_mib);
  report ("dlmread, 1 thread", t_dlm, peak_dlm, result_mib);
  report ("textscan, 1 thread", t_ts, peak_ts, result_mib);
  printf ("values differing from txtrec: dlmread %d, textscan %d of %d\n",
          nnz (dlm != txt), nnz (ts != txt), numel (txt) - rows (txt));
  printf ("warm: dlmread (1 thread) / calllib txtrec readFile (%s) = %.3f / %.3f s = %.1f; textscan (1 thread) / calllib txtrec readFile (%s) = %.3f / %.3f s = %.1f\n",
          lib_threads, t_dlm(2), t_txt(2), t_dlm(2) / t_txt(2), lib_threads, t_ts(2), t_txt(2), t_ts(2) / t_txt(2));
endfunction

function s = ifelse_plural (n)
  if (n == 1)
    s = "";
  else
    s = "s";
  endif
endfunction

## calllib with the library's console lines kept off the benchmark's output.
function result = quiet_call (varargin)
  evalc ("result = calllib (varargin{:});");
endfunction

## Times of the first call (file evicted from the page cache) and the best of
## the warm ones, the peak resident memory above the start in MiB, and the result.
function [times, peak, result] = measure (file, call, warm_runs = 3)
  evict (file);
  baseline = reset_peak ();
  tic; result = call (); times(1) = toc;
  peak = peak_kb () / 1024 - baseline;
  times(2) = times(1);
  for k = 1:warm_runs
    clear result;
    baseline = reset_peak ();
    tic; result = call (); times(2) = min (times(2), toc);
    peak = max (peak, peak_kb () / 1024 - baseline);
  endfor
endfunction

function report (name, times, peak, result_mib)
  printf ("  %-42s first %7.3f s   warm %7.3f s   peak %7.1f MiB (%.2f x result)\n",
          name, times(1), times(2), peak, peak / result_mib);
endfunction

function evict (file)
  [~, base] = fileparts (file);
  files = {file};
  if (strcmp (file(end-3:end), ".hdr"))
    files{end+1} = [file(1:end-4) ".dat"];
  endif
  for f = files
    status = system (sprintf ("/usr/bin/python3 -c \"import os; fd = os.open('%s', os.O_RDONLY); os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)\"", f{1}));
    if (status != 0)
      error ("octave_bench: cannot evict %s from the page cache", f{1});
    endif
  endfor
endfunction

## The resident size now, in MiB, after resetting the kernel's peak mark.
function mib = reset_peak ()
  fid = fopen ("/proc/self/clear_refs", "w");
  fprintf (fid, "5");
  fclose (fid);
  mib = status_kb ("VmRSS") / 1024;
endfunction

function kb = peak_kb ()
  kb = status_kb ("VmHWM");
endfunction

function kb = status_kb (field)
  status = fileread ("/proc/self/status");
  kb = sscanf (regexp (status, [field ":\\s*(\\d+)"], "tokens", "once"){1}, "%d");
endfunction

## What an Octave user writes by hand for the binary recording.
function data = hand_decode (file)
  fid = fopen (file, "r", "ieee-be");
  header = fread (fid, 36, "uint8=>double");
  n = header(8);
  divisor = header(21) * 256 + header(22);
  r = 76800;
  for g = 2:divisor
    r = r - r / g;
  endfor
  rate = fix (r);
  table = reshape (fread (fid, 40 * n, "uint8=>double"), 40, n);
  widths = 2 .^ table(12, :);
  dividers = table(13, :) .* table(15, :);
  offsets = [2^24 2^16 2^8 1] * table(25:28, :);
  lengths = [2^24 2^16 2^8 1] * table(29:32, :);
  counts = floor (lengths ./ widths);
  m = max ([0 counts]);
  data = zeros (m, n + 1);
  data(:, 1) = cumsum ([0; repmat(1000 / rate, m - 1, 1)]);
  precisions = {"uint8=>double", "uint16=>double", "", "int32=>double"};
  for c = 1:n
    fseek (fid, 38 + 40 * n + offsets(c), "bof");
    samples = fread (fid, counts(c), precisions{widths(c)}, 0, "ieee-be");
    column = repelem (samples, dividers(c));
    if (numel (column) >= m)
      data(:, c + 1) = column(1:m);
    elseif (! isempty (column))
      data(:, c + 1) = [column; repmat(column(end), m - numel (column), 1)];
    endif
  endfor
  fclose (fid);
endfunction

function [n, points, interval, data_file] = text_header (header)
  fields = regexp (fileread (header), "(\\w+)=([^\\r\\n]*)", "tokens");
  fields = vertcat (fields{:});
  value = @(key) fields{strcmpi (fields(:, 1), key), 2};
  n = str2double (value ("NumberOfChannels"));
  points = str2double (value ("DataPoints"));
  interval = str2double (value ("SamplingInterval"));
  data_file = fullfile (fileparts (header), value ("DataFile"));
endfunction

function data = with_time (values, points, interval)
  data = [cumsum([0; repmat(1000 / (1000000 / interval), points - 1, 1)]), values];
endfunction

function data = dlmread_decode (header)
  [n, points, interval, data_file] = text_header (header);
  values = dlmread (data_file, " ", [0 1 n - 1 points]);
  data = with_time (values.', points, interval);
endfunction

function data = textscan_decode (header)
  [n, points, interval, data_file] = text_header (header);
  fid = fopen (data_file, "r");
  columns = textscan (fid, ["%s" repmat("%f", 1, points)], n, "Delimiter", " ", "MultipleDelimsAsOne", true);
  fclose (fid);
  data = with_time ([columns{2:end}].', points, interval);
endfunction
