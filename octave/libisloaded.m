## -*- texinfo -*-
## @deftypefn {} {@var{tf} =} libisloaded (@var{library})
## True when @var{library} (a name or alias) is loaded by @code{loadlibrary}.
## @seealso{loadlibrary, unloadlibrary}
## @end deftypefn

function tf = libisloaded (library)
  if (nargin != 1 || ! ischar (library))
    print_usage ();
  endif
  tf = __recread_calllib__ ("isloaded", library);
endfunction
