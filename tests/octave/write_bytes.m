## write_bytes (path, bytes): path holds exactly bytes (uint8), or an error says why not.
function write_bytes (path, bytes)
  [fid, reason] = fopen (path, "w");
  if (fid < 0)
    error ("test:write", "cannot open %s: %s", path, reason);
  endif
  written = fwrite (fid, bytes, "uint8");
  closed = fclose (fid);
  if (written != numel (bytes) || closed != 0)
    error ("test:write", "cannot write %s", path);
  endif
endfunction
