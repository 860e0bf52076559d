# needs.sh: what the demo needs, sourced by scripts/demo.sh after scripts/apt.sh.
# The Octave demo (tables and pictures): CMake and a C++ compiler to configure the tree and build
# the Octave module (googletest: the configuration asks for it), Octave with mkoctfile, gnuplot
# (the one toolkit that draws without a display) and the font Octave's text renderer falls back
# to. Without Octave, the demo runs through the stand-in host, which needs only the first three.
demo_host_checks=(
  "cmake|have_any cmake"
  "g++|have_any g++"
  "libgtest-dev|have_file /usr/include/gtest/gtest.h"
)
demo_checks=(
  "${demo_host_checks[@]}"
  "octave|have_any octave-cli"
  "liboctave-dev|have_any mkoctfile"
  "gnuplot-nox|have_any gnuplot"
  "fonts-freefont-otf|have_font"
)
