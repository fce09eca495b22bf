## expect_error (call, identifier, pattern): call () raises an error with
## that identifier whose message matches the regular expression pattern.
function expect_error (call, identifier, pattern)
  try
    call ();
  catch err
    assert (strcmp (err.identifier, identifier), "identifier '%s' of: %s", err.identifier, err.message);
    assert (! isempty (regexp (err.message, pattern, "once")), "unexpected message: %s", err.message);
    return;
  end_try_catch
  error ("test:missed", "no error raised (expected %s /%s/)", identifier, pattern);
endfunction
