function expect_error(f, message, what)
%EXPECT_ERROR  Fails unless calling f raises an error whose message is exactly message.
  try
    f();
  catch problem
    if ~strcmp(problem.message, message)
      error('%s: the error was\n  "%s"\nexpected\n  "%s"', what, problem.message, message);
    end
    return;
  end
  error('%s: no error, expected "%s"', what, message);
end
