/* An empty library. Built as libmx.so (with the version node v7.3 that the shipped module asks
   for) and libmex.so, it lets GNU Octave load dist/quellan.mexa64: the module's interface
   references then bind to Octave's own functions. */
