## -*- texinfo -*-
## @deftypefn  {} {} loadlibrary (@var{library}, @var{header})
## @deftypefnx {} {[@var{notfound}, @var{warnings}] =} loadlibrary (@var{library}, @var{header})
## @deftypefnx {} {@dots{} =} loadlibrary (@dots{}, "alias", @var{name})
## Load the shared library @var{library} so that @code{calllib} can call the
## functions that it defines and that the C header file @var{header} declares.
##
## @var{header} is a path, or a file name looked for in the current folder,
## then on Octave's path, then beside @var{library} (@file{.h} is added to a
## name without extension).  @var{library} is a full path, or a name with or
## without the @file{lib} prefix and the @file{.so} extension, looked for
## beside the header, then on Octave's path (the current folder first), then
## by the system's loader.  The library is registered under its file name
## without extension (@file{libbinrec.so} as @qcode{"libbinrec"}), or under
## @var{name} with the @qcode{"alias"} option; @code{calllib},
## @code{libisloaded}, @code{libfunctions} and @code{unloadlibrary} then take
## that name.  Loading a library that is loaded already does nothing.
##
## A header that declares a function the library does not define is not the
## library's header: without outputs, loading is refused.  Asked for
## @var{notfound}, @code{loadlibrary} loads the library and lists those
## functions in @var{notfound} (a row cell of names); @var{warnings} tells, one
## line each, which declared functions @code{calllib} cannot call (a character
## row, empty when none).  A header of another of our readers is always
## refused: @file{libtxtrec.so} and @file{libbinrec.so} both define
## @code{readFile}, with different parameters.
##
## Callable functions return @code{mxArray*} and take @code{const char*} and
## @code{int32_t} (or @code{int}) parameters.  The library's host runtime
## (@file{libcallentry.so} and the @file{libmx}, @file{libmex} and
## @file{libmat} it uses) must lie beside it.
##
## Errors have the identifiers @code{loadlibrary:headerNotFound},
## @code{loadlibrary:libraryNotFound}, @code{loadlibrary:badOption},
## @code{loadlibrary:headerUnreadable}, @code{loadlibrary:hostRuntime},
## @code{loadlibrary:cannotLoad}, @code{loadlibrary:functionNotFound},
## @code{loadlibrary:wrongHeader} and @code{loadlibrary:nameInUse}.
## @seealso{calllib, unloadlibrary, libisloaded, libfunctions}
## @end deftypefn

function [notfound, warnings] = loadlibrary (library, header, varargin)
  if (nargin < 2 || ! ischar (library) || ! ischar (header) || isempty (library) || isempty (header))
    print_usage ();
  endif
  alias = alias_option (varargin);
  header_path = locate_header (header, library);
  [path, name] = locate_library (library, fileparts (header_path));
  if (! isempty (alias))
    name = alias;
  endif
  [missing, notes] = __recread_calllib__ ("load", name, path, header_path, fileparts (path), nargout > 0);
  if (nargout > 0)
    notfound = missing;
    warnings = notes;
  endif
endfunction

function alias = alias_option (options)
  alias = "";
  if (mod (numel (options), 2) != 0)
    error ("loadlibrary:badOption", "loadlibrary: options come in pairs of a name and a value");
  endif
  for i = 1:2:numel (options)
    option = options{i};
    if (! ischar (option) || ! strcmpi (option, "alias"))
      error ("loadlibrary:badOption", "loadlibrary: unknown option '%s'; the only option is 'alias'", ...
             disp_text (option));
    endif
    alias = options{i + 1};
    if (! ischar (alias) || rows (alias) != 1 || isempty (alias))
      error ("loadlibrary:badOption", "loadlibrary: the alias must be a non-empty character row");
    endif
  endfor
endfunction

function text = disp_text (value)
  if (ischar (value))
    text = value;
  else
    text = strtrim (disp (value));
  endif
endfunction

function path = locate_header (header, library)
  names = {header};
  [~, ~, ext] = fileparts (header);
  if (isempty (ext))
    names = {[header ".h"], header};
  endif
  library_dir = fileparts (library);
  for i = 1:numel (names)
    if (is_regular_file (names{i}))
      path = make_absolute_filename (names{i});
      return;
    endif
    if (! is_absolute_filename (names{i}))
      path = file_in_loadpath (names{i});
      if (! isempty (path) && is_regular_file (path))
        path = make_absolute_filename (path);
        return;
      endif
      if (! isempty (library_dir) && is_regular_file (fullfile (library_dir, names{i})))
        path = make_absolute_filename (fullfile (library_dir, names{i}));
        return;
      endif
    endif
  endfor
  error ("loadlibrary:headerNotFound", ...
         "loadlibrary: header file '%s' not found in the current folder, on Octave's path or beside the library", ...
         header);
endfunction

function [path, name] = locate_library (library, header_dir)
  [dir, ~, ext] = fileparts (library);
  if (! isempty (dir))
    candidates = {library};
    if (isempty (ext))
      candidates = {[library ".so"], library};
    endif
    for i = 1:numel (candidates)
      if (is_regular_file (candidates{i}))
        path = make_absolute_filename (candidates{i});
        [~, name] = fileparts (path);
        return;
      endif
    endfor
    error ("loadlibrary:libraryNotFound", "loadlibrary: library '%s' not found", library);
  endif
  names = file_names (library);
  folders = [{header_dir, pwd}, strsplit(path (), pathsep ())];
  for f = 1:numel (folders)
    for i = 1:numel (names)
      candidate = fullfile (folders{f}, names{i});
      if (is_regular_file (candidate))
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

## A regular file (or a link to one) at path, taken as it is: relative to the
## current folder, not looked up on Octave's path.
function tf = is_regular_file (path)
  [info, err] = stat (path);
  tf = err == 0 && S_ISREG (info.mode);
endfunction
