// Compares the module of Android.bp with the module that androidmk converted
// from Android.mk, and both with what CMake builds (its file API reply):
// name, sources, include folders, libraries and install path; the two device
// files also on the rest of what makes the build (32-bit, runtime, flags).
//
//	compare -bp Android.bp -converted converted.bp -cmake REPLY-DIR -source-dir DIR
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
				if isWarningOrHardening(option) {
					values["cflags"] = append(values["cflags"], option)
				}
			}
		}
	}
	for include := range includes {
		values["local_include_dirs"] = append(values["local_include_dirs"], include)
	}
	for _, fragment := range target.Link.Fragments {
		if fragment.Role != "libraries" {
			continue
		}
		name := filepath.Base(fragment.Fragment)
		if i := strings.Index(name, ".so"); i > 0 && strings.HasPrefix(name, "lib") {
			values["shared_libs"] = append(values["shared_libs"], name[:i])
		}
	}
	for _, destination := range target.Install.Destinations {
		values["relative_install_path"] = append(values["relative_install_path"],
			strings.TrimPrefix(destination.Path, "lib/"))
	}
	return values
}

// Warnings (not -Werror: that is the project's own checks) and hardening.
func isWarningOrHardening(option string) bool {
	if strings.HasPrefix(option, "-Werror") || strings.HasPrefix(option, "-Wl,") {
		return false
	}
	return strings.HasPrefix(option, "-W") || strings.HasPrefix(option, "-fstack-protector") ||
		strings.Contains(option, "_FORTIFY_SOURCE")
}

func sorted(values []string) []string {
	out := append([]string(nil), values...)
	sort.Strings(out)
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
	flag.Parse()
	root, err := filepath.Abs(*sourceDir)
	if err != nil {
		fail("%v", err)
	}

	bp := readModule(*bpPath)
	mk := readModule(*convertedPath)
	cmake := readCMake(*replyDir, root)

	problems := 0
	report := func(what, property string, a, b []string) {
		problems++
		fmt.Printf("%s disagree on %s:\n  %q\n  %q\n", what, property, sorted(a), sorted(b))
	}
	// The two device files: everything that makes the module, bar the few
	// properties that only later trees know.
	bpOnly := map[string]bool{"cpp_std": true, "header_libs": true, "vendor": true, "cppflags": true}
	mkOnly := map[string]bool{"proprietary": true, "cppflags": true}
	for _, property := range []string{
		"name", "srcs", "local_include_dirs", "include_dirs", "shared_libs", "static_libs",
		"whole_static_libs", "relative_install_path", "compile_multilib", "stl", "cflags",
		"ldflags", "version_script",
	} {
		if !same(bp[property], mk[property]) {
			report("Android.bp and Android.mk", property, bp[property], mk[property])
		}
	}
	for property := range bp {
		if _, ok := mk[property]; !ok && !bpOnly[property] {
			report("Android.bp and Android.mk", property, bp[property], nil)
		}
	}
	for property := range mk {
		if _, ok := bp[property]; !ok && !mkOnly[property] {
			report("Android.bp and Android.mk", property, nil, mk[property])
		}
	}
	// Where they differ on purpose, each says the same in its tree's terms.
	mkCpp := map[string]bool{}
	for _, option := range mk["cppflags"] {
		mkCpp[option] = true
	}
	if !mkCpp["-std="+strings.Join(bp["cpp_std"], "")] || len(bp["cpp_std"]) != 1 {
		report("Android.bp and Android.mk", "the C++ standard", bp["cpp_std"], mk["cppflags"])
	}
	var mkOtherCpp []string
	for _, option := range mk["cppflags"] {
		if !strings.HasPrefix(option, "-std=") {
			mkOtherCpp = append(mkOtherCpp, option)
		}
	}
	if !same(bp["cppflags"], mkOtherCpp) {
		report("Android.bp and Android.mk", "cppflags", bp["cppflags"], mkOtherCpp)
	}
	if !same(bp["header_libs"], platformHeaderLibs) {
		report("Android.bp and the platform", "header_libs", bp["header_libs"], platformHeaderLibs)
	}
	for _, fixed := range [][2]string{{"compile_multilib", "32"}, {"stl", "none"}} {
		if !same(bp[fixed[0]], []string{fixed[1]}) {
			report("Android.bp and the device", fixed[0], bp[fixed[0]], []string{fixed[1]})
		}
	}

	// Each device file against CMake.
	cmakeCflags := cmake["cflags"]
	for _, device := range []struct {
		what   string
		values module
	}{{"Android.bp and CMake", bp}, {"Android.mk and CMake", mk}} {
		for _, property := range []string{"name", "srcs", "local_include_dirs", "shared_libs", "relative_install_path"} {
			if !same(device.values[property], cmake[property]) {
				report(device.what, property, device.values[property], cmake[property])
			}
		}
		var deviceCflags []string
		for _, option := range device.values["cflags"] {
			if isWarningOrHardening(option) {
				deviceCflags = append(deviceCflags, option)
			}
		}
		if !same(deviceCflags, cmakeCflags) {
			report(device.what, "warning and hardening flags", deviceCflags, cmakeCflags)
		}
	}

	if problems > 0 {
		os.Exit(1)
	}
	fmt.Printf("Android.bp, Android.mk and CMake agree: %s, %d sources, include folders %q, libraries %q, installed under %q\n",
		bp["name"][0], len(bp["srcs"]), bp["local_include_dirs"], bp["shared_libs"], bp["relative_install_path"][0])
}
