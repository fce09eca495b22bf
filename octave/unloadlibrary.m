## -*- texinfo -*-
## @deftypefn {} {} unloadlibrary (@var{library})
## Unload a library loaded with @code{loadlibrary}.  Matrices it returned
## stay valid.
## @seealso{loadlibrary, libisloaded}
## @end deftypefn

function unloadlibrary (library)
  if (nargin != 1 || ! ischar (library))
    print_usage ();
  endif
  __recread_calllib__ ("unload", library);
endfunction
