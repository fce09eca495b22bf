## -*- texinfo -*-
## @deftypefn  {} {} libfunctions (@var{library})
## @deftypefnx {} {@var{names} =} libfunctions (@var{library})
## @deftypefnx {} {@dots{} =} libfunctions (@var{library}, "-full")
## The functions of a loaded library that @code{calllib} can reach (those the
## library defines and its header declares), as a cell column of names, or of
## their declarations with @qcode{"-full"}.  Without an output they are shown.
## @seealso{loadlibrary, calllib}
## @end deftypefn

function names = libfunctions (library, option)
  if (nargin < 1 || nargin > 2 || ! ischar (library))
    print_usage ();
  endif
  full = nargin == 2 && ischar (option) && strcmp (option, "-full");
  if (nargin == 2 && ! full)
    error ("libfunctions:badOption", "libfunctions: the only option is \"-full\"");
  endif
  list = __recread_calllib__ ("functions", library, full);
  if (nargout > 0)
    names = list;
  else
    printf ("Functions in library %s:\n\n", library);
    printf ("%s\n", list{:});
  endif
endfunction
