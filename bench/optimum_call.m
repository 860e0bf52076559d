function optimum_call(data, rounds)
%OPTIMUM_CALL  The whole dinosaur scene in GNU Octave, one quellan_triangulate call with the
%   default threads, in its three modes taken in turn round by round: the default (the certified
%   optimum alone), 'Method', 'descent+optimum' and 'Optimum', false. Prints one line per mode:
%   its name, the median and the least time of a call in milliseconds, and its certified points.
  if nargin < 2
    rounds = 15;
  end
  [P, obs] = quellan_load_vgg(fullfile(data, 'dinosaur'), 'dinosaur');
  modes = {{}, {'Method', 'descent+optimum'}, {'Optimum', false}};
  names = {'optimum', 'descent+optimum', 'descent'};
  quellan_triangulate(P, obs);   % loads the modules
  t = zeros(rounds, numel(modes));
  certified = zeros(1, numel(modes));
  for r = 1:rounds
    for k = 1:numel(modes)
      tic;
      [~, ~, info] = quellan_triangulate(P, obs, modes{k}{:});
      t(r, k) = toc;
      certified(k) = sum(info.status == 1);
    end
  end
  for k = 1:numel(modes)
    printf('%s %.3f %.3f %d of %d\n', names{k}, 1e3 * median(t(:, k)), 1e3 * min(t(:, k)), ...
           certified(k), size(info.start, 1));
  end
end
