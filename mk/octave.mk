# GNU Octave: dist/octave/quellan.mex (with the help and the helpers beside it) built by
# mkoctfile from the same sources as every module, and the Octave package
# dist/quellan-<version>.tar.gz that `pkg install` builds.

OCTAVE_VERSION_OF_PROJECT := $(shell sed -n 's/^project.quellan VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
OCTAVE_PACKAGE := dist/quellan-$(OCTAVE_VERSION_OF_PROJECT).tar.gz
OCTAVE_STAGE   := $(BUILD)/octave-package/quellan-$(OCTAVE_VERSION_OF_PROJECT)

# What the module is made of: the gateway and the core without its heap-using convenience entry.
OCTAVE_GATEWAY_SOURCES := $(sort $(wildcard src/gateway/*.cpp))
OCTAVE_CORE_SOURCES    := $(filter-out src/solver/solve.cpp,$(sort $(wildcard src/solver/*.cpp)))
OCTAVE_HEADERS         := $(sort $(wildcard src/gateway/*.h src/solver/*.h))
OCTAVE_MFILES          := $(sort $(wildcard matlab/*.m matlab/private/*.m))
# Of matlab/, what a folder on the path needs and an installed package does not: the setup that
# puts that folder on the path, and MATLAB's table of contents.
OCTAVE_FOLDER_ONLY     := matlab/quellan_setup.m matlab/Contents.m
OCTAVE_PACKAGE_MFILES  := $(filter-out $(OCTAVE_FOLDER_ONLY),$(OCTAVE_MFILES))

# The project's address, in the package's DESCRIPTION and CITATION.
QUELLAN_URL ?= https://quellan.example.org

MKOCTFILE ?= mkoctfile
OCTAVE_HAVE_MKOCTFILE := $(shell command -v $(MKOCTFILE) 2>/dev/null)

ALL_TARGETS += octave octave-package
.PHONY: octave octave-package

ifeq ($(OCTAVE_HAVE_MKOCTFILE),)
octave:
ifeq ($(QUELLAN_REQUIRE_ALL),)
	@echo "skipping dist/octave/quellan.mex: install Debian packages octave liboctave-dev"
else
	@echo "cannot build dist/octave/quellan.mex: mkoctfile is missing (Debian packages octave liboctave-dev)" >&2
	@exit 1
endif
else
OCTAVE_DIST_MFILES := $(patsubst matlab/%,dist/octave/%,$(OCTAVE_MFILES))

octave: dist/octave/quellan.mex $(OCTAVE_DIST_MFILES)

dist/octave/quellan.mex: $(OCTAVE_GATEWAY_SOURCES) $(OCTAVE_CORE_SOURCES) $(OCTAVE_HEADERS) \
                         pkg/src/Makefile mk/octave.mk
	@mkdir -p $(@D)
	$(MAKE) --no-print-directory -f pkg/src/Makefile MKOCTFILE=$(MKOCTFILE) SRCDIR=src \
	  WERROR=-Werror OUT=$@ SOURCES="$(OCTAVE_GATEWAY_SOURCES) $(OCTAVE_CORE_SOURCES)"

dist/octave/%.m: matlab/%.m
	@mkdir -p $(@D)
	cp $< $@
endif

# The package needs no Octave to be made: DESCRIPTION, COPYING, INDEX, NEWS, CITATION,
# post_install.m (which puts the help quellan.m beside the installed module), the m-files under
# inst/, the sources and their Makefile under src/.
octave-package: $(OCTAVE_PACKAGE)

$(OCTAVE_PACKAGE): $(OCTAVE_GATEWAY_SOURCES) $(OCTAVE_CORE_SOURCES) $(OCTAVE_HEADERS) \
                   $(OCTAVE_MFILES) $(wildcard pkg/* pkg/src/*) CMakeLists.txt mk/octave.mk
	rm -rf $(OCTAVE_STAGE)
	mkdir -p $(OCTAVE_STAGE)/inst/private $(OCTAVE_STAGE)/src/gateway $(OCTAVE_STAGE)/src/solver dist
	date=$$(git log -1 --format=%cs 2>/dev/null || date -u +%F); \
	for f in DESCRIPTION CITATION; do \
	  sed -e 's/@VERSION@/$(OCTAVE_VERSION_OF_PROJECT)/' -e "s/@DATE@/$$date/" \
	      -e "s/@YEAR@/$${date%%-*}/" -e 's|@URL@|$(QUELLAN_URL)|' \
	      pkg/$$f.in > $(OCTAVE_STAGE)/$$f || exit 1; \
	done
	cp $(firstword $(wildcard LICENSE COPYING) pkg/COPYING) $(OCTAVE_STAGE)/COPYING
	cp pkg/INDEX pkg/NEWS pkg/post_install.m $(OCTAVE_STAGE)/
	cp $(filter-out matlab/private/%,$(OCTAVE_PACKAGE_MFILES)) $(OCTAVE_STAGE)/inst/
	cp $(filter matlab/private/%,$(OCTAVE_PACKAGE_MFILES)) $(OCTAVE_STAGE)/inst/private/
	cp pkg/src/Makefile $(OCTAVE_STAGE)/src/
	cp $(OCTAVE_GATEWAY_SOURCES) $(filter src/gateway/%,$(OCTAVE_HEADERS)) $(OCTAVE_STAGE)/src/gateway/
	cp $(OCTAVE_CORE_SOURCES) $(filter src/solver/%,$(OCTAVE_HEADERS)) $(OCTAVE_STAGE)/src/solver/
	tar -C $(dir $(OCTAVE_STAGE)) --sort=name --owner=0 --group=0 --numeric-owner \
	    --mtime="$$(git log -1 --format=%cI 2>/dev/null || echo 1970-01-01)" \
	    -cf - $(notdir $(OCTAVE_STAGE)) | gzip -n > $@.tmp
	mv $@.tmp $@
	@echo "wrote $@"
