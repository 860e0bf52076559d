# dist/toolbox: the one folder a MATLAB or GNU Octave user puts on the path. It holds every
# module built here (quellan.mexa64, quellan.mexw64, quellan.mexmaci64 and Octave's quellan.mex)
# beside quellan.m, which holds their help, with the helpers, private/, quellan_setup.m,
# Contents.m and functionSignatures.json. The help and the module must share a folder: a
# quellan.m in a folder ahead of the module hides it.

TOOLBOX := dist/toolbox
TOOLBOX_MODULES := dist/quellan.mexa64 dist/quellan.mexw64 dist/quellan.mexmaci64 dist/octave/quellan.mex

ALL_TARGETS += toolbox
.PHONY: toolbox
toolbox: native windows macos octave
	rm -rf $(TOOLBOX)
	mkdir -p $(TOOLBOX)/private
	cp matlab/*.m matlab/functionSignatures.json $(TOOLBOX)/
	cp matlab/private/*.m $(TOOLBOX)/private/
	for f in $(TOOLBOX_MODULES); do if [ -f $$f ]; then cp $$f $(TOOLBOX)/; fi; done
	@echo "wrote $(TOOLBOX): $$(cd $(TOOLBOX) && echo quellan.mex*)"
