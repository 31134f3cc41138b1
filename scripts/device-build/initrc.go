// SPDX-License-Identifier: Apache-2.0
// Checks an init .rc file as the platform's init at API level 24 reads it,
// for the part of init's language a module's .rc uses: `on TRIGGER`
// sections and their indented `chown` and `chmod` commands, each with the
// arguments init takes. Anything else fails, so that a new command or
// section comes here with its rule first.
//
// The trigger must be one whose actions run after init has read the vendor
// partition's .rc files, which it does during mount_all (`on fs`), and
// before system_server starts (the zygote is class main, started from
// `on nonencrypted`).
//
//	initrc FILE...
//
// Exit 1 when a file has a fault, each shown as FILE:LINE: what; 2 when a
// file cannot be read.
package main

import (
	"bufio"
	"fmt"
	"os"
	"regexp"
	"strings"
)

// Each stage late-init queues, in order, whose actions run in time: after
// mount_all has read the file, before class main starts.
var inTime = []string{"post-fs", "late-fs", "post-fs-data", "early-boot", "boot"}

// Stages that have run by the time init reads the file: actions on them
// never run.
var tooEarly = map[string]bool{"early-init": true, "init": true, "late-init": true, "early-fs": true, "fs": true}

// Triggers that fire only after system_server has started, or not at all on
// a normal boot.
var tooLate = map[string]string{
	"nonencrypted": "starts class main, and with it system_server",
	"encrypted":    "fires once the data partition is decrypted, while system_server already runs",
	"charger":      "fires only when the device boots to charge",
}

// The ids of android_filesystem_config that a chown here may name; init
// takes decimal numbers too.
var knownIDs = map[string]bool{"root": true, "system": true}

var (
	octalMode = regexp.MustCompile(`^[0-7]{3,4}$`)
	number    = regexp.MustCompile(`^[0-9]+$`)
)

type command struct {
	minArgs, maxArgs int
	usage            string
	check            func(args []string) string // "" when the arguments are good
}

var commands = map[string]command{
	"chown": {2, 3, "chown OWNER [GROUP] PATH", checkChown},
	"chmod": {2, 2, "chmod MODE PATH", checkChmod},
}

func checkID(id string) string {
	if knownIDs[id] || number.MatchString(id) {
		return ""
	}
	return fmt.Sprintf("unknown id %q (this check knows root, system and numbers)", id)
}

func checkPath(path string) string {
	if !strings.HasPrefix(path, "/") {
		return fmt.Sprintf("%q is not an absolute path", path)
	}
	return ""
}

func checkChown(args []string) string {
	for _, id := range args[:len(args)-1] {
		if problem := checkID(id); problem != "" {
			return problem
		}
	}
	return checkPath(args[len(args)-1])
}

func checkChmod(args []string) string {
	if !octalMode.MatchString(args[0]) {
		return fmt.Sprintf("mode %q is not an octal mode such as 0660", args[0])
	}
	return checkPath(args[1])
}

func checkTrigger(trigger string) string {
	for _, stage := range inTime {
		if trigger == stage {
			return ""
		}
	}
	switch {
	case tooEarly[trigger]:
		return fmt.Sprintf("trigger %q has run before init reads this file (during mount_all): its commands never run", trigger)
	case tooLate[trigger] != "":
		return fmt.Sprintf("trigger %q runs after system_server starts: it %s", trigger, tooLate[trigger])
	case strings.HasPrefix(trigger, "property:"):
		return fmt.Sprintf("trigger %q runs after system_server starts, or whenever the property changes", trigger)
	}
	return fmt.Sprintf("trigger %q is not one known to run before system_server starts (%s)", trigger,
		strings.Join(inTime, ", "))
}

// fields splits a line as init does, a word starting with # ending it; the
// quoting and escapes init also knows are refused rather than read.
func fields(line string) ([]string, string) {
	if strings.ContainsAny(line, "\"\\") {
		return nil, "quotes and backslashes are not read by this check"
	}
	words := strings.Fields(line)
	for i, word := range words {
		if strings.HasPrefix(word, "#") {
			return words[:i], ""
		}
	}
	return words, ""
}

// checkFile prints each fault of one file and returns how many it has.
func checkFile(path string) int {
	file, err := os.Open(path)
	if err != nil {
		fmt.Fprintf(os.Stderr, "initrc: %v\n", err)
		os.Exit(2)
	}
	defer file.Close()

	faults, commandCount := 0, 0
	var triggers []string
	inSection := false
	fault := func(line int, format string, args ...interface{}) {
		fmt.Printf("%s:%d: %s\n", path, line, fmt.Sprintf(format, args...))
		faults++
	}
	scanner := bufio.NewScanner(file)
	for at := 1; scanner.Scan(); at++ {
		line := scanner.Text()
		words, problem := fields(line)
		if problem != "" {
			fault(at, "%s", problem)
			continue
		}
		if len(words) == 0 {
			continue
		}
		indented := line[0] == ' ' || line[0] == '\t'
		switch keyword := words[0]; {
		case keyword == "on":
			triggers = append(triggers, strings.Join(words[1:], " "))
			inSection = true
			if indented {
				fault(at, "a section starts at the start of its line")
			}
			if len(words) != 2 {
				fault(at, "`on` takes one trigger here, not %d words", len(words)-1)
				continue
			}
			if problem := checkTrigger(words[1]); problem != "" {
				fault(at, "%s", problem)
			}
		case keyword == "service" || keyword == "import":
			inSection = false
			fault(at, "`%s`: not a section this check knows (only `on`)", keyword)
		case !inSection:
			fault(at, "%q is outside an `on` section", keyword)
		case !indented:
			fault(at, "a command is indented below its section")
		default:
			commandCount++
			rule, known := commands[keyword]
			if !known {
				fault(at, "unknown command %q (this check knows chown and chmod)", keyword)
				continue
			}
			args := words[1:]
			if len(args) < rule.minArgs || len(args) > rule.maxArgs {
				fault(at, "%s: arguments: %d (%s)", keyword, len(args), rule.usage)
				continue
			}
			if problem := rule.check(args); problem != "" {
				fault(at, "%s: %s", keyword, problem)
			}
		}
	}
	if err := scanner.Err(); err != nil {
		fmt.Fprintf(os.Stderr, "initrc: %s: %v\n", path, err)
		os.Exit(2)
	}
	if len(triggers) == 0 {
		fmt.Printf("%s: no `on` section\n", path)
		faults++
	}
	if faults == 0 {
		fmt.Printf("%s: %d commands, on %s\n", path, commandCount, strings.Join(triggers, ", on "))
	}
	return faults
}

func main() {
	if len(os.Args) < 2 {
		fmt.Fprintln(os.Stderr, "usage: initrc FILE...")
		os.Exit(2)
	}
	faults := 0
	for _, path := range os.Args[1:] {
		faults += checkFile(path)
	}
	if faults > 0 {
		os.Exit(1)
	}
}
