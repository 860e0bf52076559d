function expect_error(f, message, what, identifier)
%EXPECT_ERROR  Fails unless calling f raises an error whose message is exactly message (and,
%   when identifier is given, whose identifier is exactly that; '' for none).
  try
    f();
  catch problem
    if ~strcmp(problem.message, message)
      error('%s: the error was\n  "%s"\nexpected\n  "%s"', what, problem.message, message);
    end
    if nargin >= 4 && ~strcmp(problem.identifier, identifier)
      error('%s: the identifier was "%s", expected "%s"', what, problem.identifier, identifier);
    end
    return;
  end
  error('%s: no error, expected "%s"', what, message);
end
