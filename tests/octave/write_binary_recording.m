## write_binary_recording (path, divisor, channels): a binary recording whose
## channels are rows {width_code, divider_a, divider_b, samples} of a cell.
function write_binary_recording (path, divisor, channels)
  n = rows (channels);
  header = zeros (1, 36, "uint8");
  header(8) = n;
  header(21:22) = [bitshift(divisor, -8), bitand(divisor, 255)];
  table = zeros (1, 40 * n, "uint8");
  data = uint8 ([]);
  for c = 1:n
    [code, a, b, samples] = channels{c, :};
    block = big_endian (samples, code);
    d = zeros (1, 40, "uint8");
    d(12) = code; d(13) = a; d(15) = b;
    d(25:28) = big_endian (numel (data), 2);
    d(29:32) = big_endian (numel (block), 2);
    table(40 * (c - 1) + (1:40)) = d;
    data = [data, block];
  endfor
  write_bytes (path, [header, table, uint8([0 0]), data]);
endfunction

function bytes = big_endian (values, code)
  width = 2 ^ code;
  values = mod (double (values(:)'), 2 ^ (8 * width));  # two's complement
  bytes = zeros (width, numel (values));
  for k = width:-1:1
    bytes(k, :) = mod (values, 256);
    values = floor (values / 256);
  endfor
  bytes = uint8 (bytes(:)');
endfunction
