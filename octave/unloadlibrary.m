## -*- texinfo -*-
## @deftypefn {} {} unloadlibrary (@var{library})
## Unload a library loaded with @code{loadlibrary} (by its name or alias).
## Matrices it returned stay valid.  A library that is not loaded is an
## error, @code{unloadlibrary:notLoaded}.
## @seealso{loadlibrary, libisloaded}
## @end deftypefn

function unloadlibrary (library)
  if (nargin != 1 || ! ischar (library))
    print_usage ();
  endif
  __recread_calllib__ ("unload", library);
endfunction
