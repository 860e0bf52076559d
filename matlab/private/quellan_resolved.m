function r = quellan_resolved(path)
% The absolute name of the file or folder path with every link resolved; '' when nothing is
% there.
  r = '';
  if ~exist(path, 'file') && ~isfolder(path)
    return;
  end
  if exist('OCTAVE_VERSION', 'builtin')
    [r, status] = canonicalize_file_name(path);
    if status ~= 0
      r = '';
    end
  else
    r = char(java.io.File(path).getCanonicalPath());
  end
end
