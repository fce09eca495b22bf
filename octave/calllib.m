## -*- texinfo -*-
## @deftypefn {} {@var{result} =} calllib (@var{library}, @var{function}, @dots{})
## Call @var{function} of a library loaded with @code{loadlibrary} (by its
## name or alias).
##
## Arguments are converted to the parameters' C types: a character row (or
## @code{''}) passes as an 8-bit string, @code{[]} as a null pointer; for an
## @code{int32_t} parameter a real scalar of any numeric class, or a logical
## one, is rounded to the nearest integer, halves away from zero, as
## @code{int32} rounds (2.5 passes as 3, -2.5 as -3).  A value that does not
## fit (outside -2147483648 to 2147483647 once rounded, or NaN) is an error,
## @code{calllib:outOfRange}; an argument of another kind is
## @code{calllib:argumentType}.
##
## The function's matrix is returned; a null result gives @code{[]}.  A fatal
## error of the library is raised as an Octave error with identifier
## @code{calllib:libraryError} whose message is the library's own; a failed
## save adds its cause on a second line.  When the reader's file is the
## cause, the reading core is asked which file and why: the library's
## message is followed by a line naming the file with the system's reason,
## or what the file is when it is of the other kind, and the identifier
## tells the kind (@code{recread:fileNotFound}, @code{recread:permissionDenied},
## @code{recread:cannotOpen}, @code{recread:notARegularFile},
## @code{recread:readFailed}, @code{recread:damaged},
## @code{recread:wrongKind}); a null result of the binary reader warns so,
## with the same identifiers.  Other errors:
## @code{calllib:notLoaded}, @code{calllib:noFunction},
## @code{calllib:notCallable}, @code{calllib:argumentCount}.
##
## After a call of one of our readers, Octave warns about what its result
## does not tell: @code{recread:truncated} (channels of a binary recording
## that hold fewer samples than they declare), @code{recread:unknownChannel}
## (listed channels that no line of the data file has; their columns are
## zeros) and @code{recread:shortData} (a data file with fewer lines or values
## than its header declares).  @code{warning ("off", @var{id})} turns one off,
## and spares the text reader's check its read of the data file.
##
## A channel name selects the lines that have its bytes as typed (UTF-8), or,
## when no line has them, its code page 1252 form.
##
## The library's console lines appear in Octave's console; with the
## environment variable @env{RECREAD_QUIET} set (to anything but "" or "0")
## they do not.  @code{evalc} captures them.
## @seealso{loadlibrary, libfunctions}
## @end deftypefn

function result = calllib (library, function_name, varargin)
  if (nargin < 2 || ! ischar (library) || ! ischar (function_name))
    print_usage ();
  endif
  result = __recread_calllib__ ("call", library, function_name, varargin{:});
endfunction
