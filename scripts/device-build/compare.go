// SPDX-License-Identifier: Apache-2.0
// Compares the module of Android.bp with the module that androidmk converted
// from Android.mk, and both with what CMake builds (its file API reply):
// name, sources, include folders, libraries, install path, compile flags and
// link hardening; the two device files also on the rest of what makes the
// build (32-bit, runtime, link flags). Each device file must install to the
// vendor partition, with the init .rc beside the module. Neither may pin a
// language standard, and CMake's target must compile at the tree's own.
//
//	compare -bp Android.bp -converted converted.bp -cmake REPLY-DIR -source-dir DIR \
//	    -tree-std gnu++14 -init-rc power.ovra.rc
package main

import (
	"encoding/json"
	"flag"
	"fmt"
	"os"
	"path/filepath"
	"sort"
	"strings"

	"github.com/google/blueprint/parser"
)

const moduleType = "cc_library_shared"

// What a device's tree supplies in place of the stand-ins of sdk/.
var platformHeaderLibs = []string{"libhardware_headers"}

type module map[string][]string // property name -> its value(s)

func fail(format string, args ...interface{}) {
	fmt.Fprintf(os.Stderr, "compare: "+format+"\n", args...)
	os.Exit(2)
}

// readModule reads the one cc_library_shared of a Blueprint file.
func readModule(path string) module {
	file, err := os.Open(path)
	if err != nil {
		fail("%v", err)
	}
	defer file.Close()
	parsed, errs := parser.Parse(path, file, parser.NewScope(nil))
	if len(errs) > 0 {
		fail("%s: %v", path, errs)
	}
	var found []*parser.Module
	for _, def := range parsed.Defs {
		if m, ok := def.(*parser.Module); ok && m.Type == moduleType {
			found = append(found, m)
		}
	}
	if len(found) != 1 {
		fail("%s: %d %s modules, want 1", path, len(found), moduleType)
	}
	values := module{}
	for _, property := range found[0].Properties {
		values[property.Name] = flatten(path, property.Name, property.Value)
	}
	return values
}

func flatten(path, name string, value parser.Expression) []string {
	switch v := value.(type) {
	case *parser.String:
		return []string{v.Value}
	case *parser.Bool:
		return []string{fmt.Sprint(v.Value)}
	case *parser.List:
		var out []string
		for _, item := range v.Values {
			out = append(out, flatten(path, name, item)...)
		}
		return out
	}
	fail("%s: property %s: unexpected %s", path, name, value.Type())
	return nil
}

// The parts of the CMake file API reply that are read here.
type replyIndex struct {
	Reply map[string]struct {
		JSONFile string `json:"jsonFile"`
	} `json:"reply"`
}

type codemodel struct {
	Configurations []struct {
		Targets []struct {
			Name     string `json:"name"`
			JSONFile string `json:"jsonFile"`
		} `json:"targets"`
	} `json:"configurations"`
}

type cmakeTarget struct {
	NameOnDisk string `json:"nameOnDisk"`
	Sources    []struct {
		Path string `json:"path"`
	} `json:"sources"`
	CompileGroups []struct {
		Includes []struct {
			Path string `json:"path"`
		} `json:"includes"`
		Fragments []struct {
			Fragment string `json:"fragment"`
		} `json:"compileCommandFragments"`
	} `json:"compileGroups"`
	Link struct {
		Fragments []struct {
			Fragment string `json:"fragment"`
			Role     string `json:"role"`
		} `json:"commandFragments"`
	} `json:"link"`
	Install struct {
		Destinations []struct {
			Path string `json:"path"`
		} `json:"destinations"`
	} `json:"install"`
}

func readJSON(path string, into interface{}) {
	data, err := os.ReadFile(path)
	if err != nil {
		fail("%v", err)
	}
	if err := json.Unmarshal(data, into); err != nil {
		fail("%s: %v", path, err)
	}
}

// readCMake turns CMake's target `power` into the properties a device file
// states: the stand-ins of sdk/ and the libraries' own headers left out.
func readCMake(replyDir, sourceDir string) module {
	indexes, _ := filepath.Glob(filepath.Join(replyDir, "index-*.json"))
	if len(indexes) == 0 {
		fail("%s: no file API reply", replyDir)
	}
	sort.Strings(indexes)
	var index replyIndex
	readJSON(indexes[len(indexes)-1], &index)
	entry, ok := index.Reply["codemodel-v2"]
	if !ok {
		fail("%s: no codemodel-v2 in the reply", replyDir)
	}
	var model codemodel
	readJSON(filepath.Join(replyDir, entry.JSONFile), &model)
	var target cmakeTarget
	found := false
	for _, t := range model.Configurations[0].Targets {
		if t.Name == "power" {
			readJSON(filepath.Join(replyDir, t.JSONFile), &target)
			found = true
		}
	}
	if !found {
		fail("%s: no target power", replyDir)
	}

	values := module{}
	values["name"] = []string{strings.TrimSuffix(target.NameOnDisk, ".so")}
	for _, source := range target.Sources {
		values["srcs"] = append(values["srcs"], source.Path)
	}
	includes := map[string]bool{}
	for _, group := range target.CompileGroups {
		for _, include := range group.Includes {
			relative, err := filepath.Rel(sourceDir, include.Path)
			if err != nil || strings.HasPrefix(relative, "..") || strings.HasPrefix(relative, "sdk") {
				continue // a library's own headers, or a stand-in
			}
			includes[relative] = true
		}
		for _, fragment := range group.Fragments {
			for _, option := range strings.Fields(fragment.Fragment) {
				if strings.HasPrefix(option, "-std=") {
					values["std"] = append(values["std"], option)
				} else if isCompared(option) {
					values["compile flags"] = append(values["compile flags"], option)
				}
			}
		}
	}
	for include := range includes {
		values["local_include_dirs"] = append(values["local_include_dirs"], include)
	}
	var linkFlags []string
	for _, fragment := range target.Link.Fragments {
		switch fragment.Role {
		case "flags":
			linkFlags = append(linkFlags, strings.Fields(fragment.Fragment)...)
		case "libraries":
			name := filepath.Base(fragment.Fragment)
			if i := strings.Index(name, ".so"); i > 0 && strings.HasPrefix(name, "lib") {
				values["shared_libs"] = append(values["shared_libs"], name[:i])
			}
		}
	}
	args := linkerArgs(linkFlags)
	values["link hardening"] = zOptions(args)
	for _, script := range versionScripts(args) {
		relative, err := filepath.Rel(sourceDir, script)
		if err != nil {
			fail("version script %s: %v", script, err)
		}
		values["version_script"] = append(values["version_script"], relative)
	}
	for _, destination := range target.Install.Destinations {
		values["relative_install_path"] = append(values["relative_install_path"],
			strings.TrimPrefix(destination.Path, "lib/"))
	}
	return values
}

// The compile options both builds must state alike: warnings (not -Werror:
// that is the project's own policy), FORTIFY, and every -f option (runtime,
// visibility, stack protector) but position independence, which the tree
// gives every shared library itself.
func isCompared(option string) bool {
	switch {
	case strings.HasPrefix(option, "-Werror"), strings.HasPrefix(option, "-Wl,"),
		strings.HasPrefix(option, "-Wa,"), strings.HasPrefix(option, "-Wp,"):
		return false
	case strings.HasPrefix(option, "-W"), strings.Contains(option, "_FORTIFY_SOURCE"):
		return true
	case strings.HasPrefix(option, "-f"):
		return option != "-fPIC" && option != "-fpic"
	}
	return false
}

// linkerArgs is what the -Wl, options among `options` hand the linker.
func linkerArgs(options []string) []string {
	var out []string
	for _, option := range options {
		if strings.HasPrefix(option, "-Wl,") {
			out = append(out, strings.Split(strings.TrimPrefix(option, "-Wl,"), ",")...)
		}
	}
	return out
}

// The tree links every shared library with --no-undefined, which is what
// CMake's -z defs does; the device files leave it to the tree.
var treeLinkOptions = map[string]bool{"-z defs": true}

// zOptions lists the linker's -z keywords (relro, now, noexecstack...).
func zOptions(args []string) []string {
	var out []string
	for i := 0; i+1 < len(args); i++ {
		if args[i] == "-z" {
			if option := "-z " + args[i+1]; !treeLinkOptions[option] {
				out = append(out, option)
			}
			i++
		}
	}
	return out
}

func versionScripts(args []string) []string {
	var out []string
	for i, arg := range args {
		if strings.HasPrefix(arg, "--version-script=") {
			out = append(out, strings.TrimPrefix(arg, "--version-script="))
		} else if arg == "--version-script" && i+1 < len(args) {
			out = append(out, args[i+1])
		}
	}
	return out
}

// withCMakeView adds to a device file's module what readCMake reads of
// CMake's target under the same names: the compared compile flags and the
// link hardening.
func withCMakeView(device module) module {
	out := module{}
	for property, values := range device {
		out[property] = values
	}
	for _, option := range append(append([]string(nil), device["cflags"]...), device["cppflags"]...) {
		if isCompared(option) {
			out["compile flags"] = append(out["compile flags"], option)
		}
	}
	out["link hardening"] = zOptions(linkerArgs(device["ldflags"]))
	return out
}

// pinnedStandards lists what of a device file sets a language standard.
func pinnedStandards(device module) []string {
	var out []string
	for _, property := range []string{"c_std", "cpp_std"} {
		for _, value := range device[property] {
			out = append(out, property+": "+value)
		}
	}
	for _, property := range []string{"cflags", "conlyflags", "cppflags"} {
		for _, option := range device[property] {
			if strings.HasPrefix(option, "-std=") {
				out = append(out, property+": "+option)
			}
		}
	}
	return out
}

func sorted(values []string) []string {
	out := append([]string(nil), values...)
	sort.Strings(out)
	return out
}

// minus lists what of a is not in b, as often as it is missing.
func minus(a, b []string) []string {
	left := map[string]int{}
	for _, value := range b {
		left[value]++
	}
	out := []string{}
	for _, value := range sorted(a) {
		if left[value] > 0 {
			left[value]--
		} else {
			out = append(out, value)
		}
	}
	return out
}

func same(a, b []string) bool {
	return strings.Join(sorted(a), "\x00") == strings.Join(sorted(b), "\x00")
}

func main() {
	bpPath := flag.String("bp", "Android.bp", "the Blueprint file")
	convertedPath := flag.String("converted", "", "androidmk's conversion of Android.mk")
	replyDir := flag.String("cmake", "", "the CMake file API reply folder")
	sourceDir := flag.String("source-dir", ".", "the project's source folder")
	treeStd := flag.String("tree-std", "", "the C++ standard the tree compiles modules at")
	initRC := flag.String("init-rc", "", "the init .rc installed beside the module")
	flag.Parse()
	if *treeStd == "" || *initRC == "" {
		fail("-tree-std and -init-rc are required")
	}
	root, err := filepath.Abs(*sourceDir)
	if err != nil {
		fail("%v", err)
	}

	bp := readModule(*bpPath)
	mk := readModule(*convertedPath)
	cmake := readCMake(*replyDir, root)

	problems := 0
	report := func(first, second, property string, a, b []string) {
		problems++
		fmt.Printf("%s and %s disagree on %s:\n  only in %s: %q\n  only in %s: %q\n",
			first, second, property, first, minus(a, b), second, minus(b, a))
	}
	// The two device files: everything that makes the module, bar the few
	// properties that only later trees know.
	bpOnly := map[string]bool{"header_libs": true, "vendor": true}
	mkOnly := map[string]bool{"proprietary": true}
	for _, property := range []string{
		"name", "srcs", "local_include_dirs", "include_dirs", "shared_libs", "static_libs",
		"whole_static_libs", "relative_install_path", "compile_multilib", "stl", "cflags",
		"cppflags", "ldflags", "version_script",
	} {
		if !same(bp[property], mk[property]) {
			report("Android.bp", "Android.mk", property, bp[property], mk[property])
		}
	}
	for property := range bp {
		if _, ok := mk[property]; !ok && !bpOnly[property] {
			report("Android.bp", "Android.mk", property, bp[property], nil)
		}
	}
	for property := range mk {
		if _, ok := bp[property]; !ok && !mkOnly[property] {
			report("Android.bp", "Android.mk", property, nil, mk[property])
		}
	}
	if !same(bp["header_libs"], platformHeaderLibs) {
		report("Android.bp", "the platform", "header_libs", bp["header_libs"], platformHeaderLibs)
	}
	// What the device needs of each file on its own. Without the vendor
	// partition the module, and its .rc with it, would go to /system; the
	// two files name that partition each in its own words.
	for _, fixed := range []struct {
		file     string
		values   module
		property string
		want     string
	}{
		{"Android.bp", bp, "compile_multilib", "32"},
		{"Android.bp", bp, "stl", "none"},
		{"Android.bp", bp, "vendor", "true"},
		{"Android.mk", mk, "proprietary", "true"},
		{"Android.bp", bp, "init_rc", *initRC},
		{"Android.mk", mk, "init_rc", *initRC},
	} {
		if !same(fixed.values[fixed.property], []string{fixed.want}) {
			report(fixed.file, "the device", fixed.property, fixed.values[fixed.property], []string{fixed.want})
		}
	}

	// Each tree compiles at its own level: no file pins one, and CMake's
	// target compiles at that of the oldest tree.
	treeFlag := []string{"-std=" + *treeStd}
	for _, device := range []struct {
		name   string
		values module
	}{{"Android.bp", bp}, {"Android.mk", mk}} {
		if pinned := pinnedStandards(device.values); len(pinned) > 0 {
			report(device.name, "the tree", "the language standard (the tree's own must hold)", pinned, nil)
		}
	}
	if !same(cmake["std"], treeFlag) {
		report("CMake", "the tree", "the C++ standard of power", cmake["std"], treeFlag)
	}

	// Each device file against CMake.
	for _, device := range []struct {
		name   string
		values module
	}{{"Android.bp", withCMakeView(bp)}, {"Android.mk", withCMakeView(mk)}} {
		for _, property := range []string{
			"name", "srcs", "local_include_dirs", "shared_libs", "relative_install_path",
			"compile flags", "link hardening", "version_script",
		} {
			if !same(device.values[property], cmake[property]) {
				report(device.name, "CMake", property, device.values[property], cmake[property])
			}
		}
	}

	if problems > 0 {
		os.Exit(1)
	}
	fmt.Printf("Android.bp, Android.mk and CMake agree: %s, %d sources, include folders %q, libraries %q, installed under %q "+
		"of the vendor partition with %q, %d compile flags, link hardening %q and version script %q; no pinned standard, "+
		"CMake at %q\n",
		bp["name"][0], len(bp["srcs"]), bp["local_include_dirs"], bp["shared_libs"], bp["relative_install_path"][0],
		bp["init_rc"], len(cmake["compile flags"]), cmake["link hardening"], cmake["version_script"], cmake["std"])
}
