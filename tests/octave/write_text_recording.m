## header = write_text_recording (folder, name, header_lines, data): a text
## recording's header file (and data file name.dat unless data is []).
function header = write_text_recording (folder, name, header_lines, data)
  header = fullfile (folder, [name ".hdr"]);
  fid = fopen (header, "w");
  fprintf (fid, "%s\n", header_lines{:});
  fclose (fid);
  if (! isempty (data))
    fid = fopen (fullfile (folder, [name ".dat"]), "w");
    fwrite (fid, data);
    fclose (fid);
  endif
endfunction
