## -*- texinfo -*-
## @deftypefn {} {@var{result} =} calllib (@var{library}, @var{function}, @dots{})
## Call @var{function} of a library loaded with @code{loadlibrary}.
##
## Character arrays pass as 8-bit strings (@code{[]} as a null pointer),
## numeric scalars as 32-bit integers (whole numbers in range only).  The
## function's matrix is returned; a null result gives @code{[]}.  A fatal
## error of the library is raised as an Octave error whose message is the
## library's own.
## @seealso{loadlibrary, libfunctions}
## @end deftypefn

function result = calllib (library, function_name, varargin)
  if (nargin < 2 || ! ischar (library) || ! ischar (function_name))
    print_usage ();
  endif
  result = __recread_calllib__ ("call", library, function_name, varargin{:});
endfunction
