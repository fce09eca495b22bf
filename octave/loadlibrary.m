## -*- texinfo -*-
## @deftypefn  {} {} loadlibrary (@var{library}, @var{header})
## Load the shared library @var{library} so that @code{calllib} can call the
## functions that it defines and that the C header file @var{header} declares.
##
## @var{library} is a full path, or a name with or without the @file{lib}
## prefix and the @file{.so} extension, looked for beside the header, then on
## Octave's path (the current folder first), then by the system's loader.
## The library is registered under its file name without extension
## (@file{libbinrec.so} as @qcode{"libbinrec"}).  Loading a library that is
## loaded already does nothing.
##
## Callable functions return @code{mxArray*} and take @code{const char*} and
## @code{int32_t} (or @code{int}) parameters.  The library's host runtime
## (@file{libcallentry.so} and the @file{libmx}, @file{libmex} and
## @file{libmat} it uses) must lie beside it.
## @seealso{calllib, unloadlibrary, libisloaded, libfunctions}
## @end deftypefn

function loadlibrary (library, header)
  if (nargin != 2 || ! ischar (library) || ! ischar (header) || isempty (library))
    print_usage ();
  endif
  header_path = locate_header (header);
  [path, name] = locate_library (library, fileparts (header_path));
  folder = fileparts (path);
  __recread_calllib__ ("load", name, path, header_path, folder);
endfunction

function path = locate_header (header)
  if (exist (header, "file") == 2)
    path = make_absolute_filename (header);
  else
    path = file_in_loadpath (header);
    if (isempty (path))
      error ("loadlibrary: header file '%s' not found", header);
    endif
  endif
endfunction

function [path, name] = locate_library (library, header_dir)
  [dir, base, ext] = fileparts (library);
  if (! isempty (dir))
    candidates = {library};
    if (isempty (ext))
      candidates = {[library ".so"], library};
    endif
    for i = 1:numel (candidates)
      if (is_library_file (candidates{i}))
        path = make_absolute_filename (candidates{i});
        [~, name] = fileparts (path);
        return;
      endif
    endfor
    error ("loadlibrary: library '%s' not found", library);
  endif
  names = file_names (library);
  folders = [{header_dir, pwd}, strsplit(path (), pathsep ())];
  for f = 1:numel (folders)
    for i = 1:numel (names)
      candidate = fullfile (folders{f}, names{i});
      if (is_library_file (candidate))
        path = make_absolute_filename (candidate);
        [~, name] = fileparts (path);
        return;
      endif
    endfor
  endfor
  ## The system's loader searches its own folders for a bare name.
  path = names{1};
  [~, name] = fileparts (path);
endfunction

## The file names a library name may stand for, most specific first.
function names = file_names (library)
  [~, base, ext] = fileparts (library);
  if (strcmp (ext, ".so"))
    names = {library};
    if (! strncmp (base, "lib", 3))
      names{end+1} = ["lib" library];
    endif
  else
    names = {[library ".so"]};
    if (! strncmp (library, "lib", 3))
      names{end+1} = ["lib" library ".so"];
    endif
  endif
endfunction

function tf = is_library_file (path)
  tf = exist (path, "file") == 2 && ! isfolder (path);
endfunction
