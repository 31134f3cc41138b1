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
// `on nonencrypted`). Every path a chmod names must end up writable by the
// power service's user and by nobody but its owner and group.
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
	"sort"
	"strconv"
	"strings"
)

// The stages late-init queues at API level 24, in order, as android-7.0.0_r1's
// init.rc has them. Nothing there triggers late-fs, so at this level it is
// no stage at all: an action on it never runs.
var lateInitStages = []string{"early-fs", "fs", "post-fs", "post-fs-data", "early-boot", "boot"}

// The stage whose mount_all reads the file: its own actions are running by
// then, so only the stages after it are in time.
const readingStage = "fs"

// The stages before late-init's.
var initStages = []string{"early-init", "init", "late-init"}

// Triggers that fire only after system_server has started, or not at all on
// a normal boot.
var tooLate = map[string]string{
	"nonencrypted": "starts class main, and with it system_server",
	"encrypted":    "fires once the data partition is decrypted, while system_server already runs",
	"charger":      "fires only when the device boots to charge",
}

// The users a vendor .rc may name at API level 24, with their ids: a few of
// the platform's published ids (android_filesystem_config.h's AID_ names),
// root, system and the usual ones. init takes decimal numbers too.
var users = map[string]int{
	"root": 0, "system": 1000, "radio": 1001, "bluetooth": 1002, "graphics": 1003, "input": 1004,
	"audio": 1005, "camera": 1006, "log": 1007, "wifi": 1010, "media": 1013, "shell": 2000,
}

// The power service's user: it loads the module in system_server.
const serviceUser = "system"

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

// userID is the id a user's name or number stands for; false for neither.
func userID(user string) (int, bool) {
	if id, known := users[user]; known {
		return id, true
	}
	if !number.MatchString(user) {
		return 0, false
	}
	id, err := strconv.Atoi(user)
	return id, err == nil
}

// userNames lists the known users by id: "root, system, radio, ...".
func userNames() string {
	names := make([]string, 0, len(users))
	for name := range users {
		names = append(names, name)
	}
	sort.Slice(names, func(i, j int) bool { return users[names[i]] < users[names[j]] })
	return strings.Join(names, ", ")
}

// userName is the name of a known user's id, or the number.
func userName(id int) string {
	for name, known := range users {
		if known == id {
			return name
		}
	}
	return strconv.Itoa(id)
}

func checkID(id string) string {
	if _, known := userID(id); known {
		return ""
	}
	return fmt.Sprintf("unknown id %q: not a user of the platform's (%s), nor a number", id, userNames())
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
		return fmt.Sprintf("mode %q is not an octal mode of three or four digits such as 0660", args[0])
	}
	return checkPath(args[1])
}

// owners is a path's owner and group, as the file's chown commands leave
// them: root's, as the driver makes its nodes, until one changes them.
type owners struct{ owner, group int }

// A chmod, to be held to the owners its path has once the file has run.
type chmodAt struct {
	line int
	mode string
	path string
}

// checkMode: the service user must be able to write the path, as its owner or
// through its group, and nobody else. The kernel gives the owner the owner's
// bits alone: the group's count only for a user who does not own the path.
func checkMode(change chmodAt, owned owners) string {
	mode, _ := strconv.ParseUint(change.mode, 8, 32)
	if mode&0o002 != 0 {
		return fmt.Sprintf("mode %q lets every user write %s: only its owner and group may", change.mode, change.path)
	}
	system := users[serviceUser]
	writes := owned.group == system && mode&0o020 != 0
	if owned.owner == system {
		writes = mode&0o200 != 0
	}
	if !writes {
		return fmt.Sprintf("mode %q gives %s no write to %s (owner %s, group %s, as the file's chown leaves them)",
			change.mode, serviceUser, change.path, userName(owned.owner), userName(owned.group))
	}
	return ""
}

func index(stages []string, stage string) int {
	for i, s := range stages {
		if s == stage {
			return i
		}
	}
	return -1
}

// "a, b and c"
func listed(words []string) string {
	if len(words) < 2 {
		return strings.Join(words, "")
	}
	return strings.Join(words[:len(words)-1], ", ") + " and " + words[len(words)-1]
}

func checkTrigger(trigger string) string {
	read := index(lateInitStages, readingStage)
	inTime := lateInitStages[read+1:]
	stage := index(lateInitStages, trigger)
	switch {
	case stage > read:
		return ""
	case stage >= 0 || index(initStages, trigger) >= 0:
		return fmt.Sprintf("trigger %q has run before init reads this file (during mount_all, on %s): its commands never run",
			trigger, readingStage)
	case trigger == "late-fs":
		return fmt.Sprintf("trigger %q never fires at API level 24: late-init queues %s, and nothing triggers late-fs",
			trigger, listed(lateInitStages))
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
	owned := map[string]owners{}
	var chmods []chmodAt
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
				continue
			}
			target := args[len(args)-1]
			switch keyword {
			case "chown":
				change := owned[target]
				change.owner, _ = userID(args[0])
				if len(args) == 3 {
					change.group, _ = userID(args[1])
				}
				owned[target] = change
			case "chmod":
				chmods = append(chmods, chmodAt{at, args[0], target})
			}
		}
	}
	// Once every chown has run: init runs a section's commands in order, and
	// what the node keeps is their end.
	for _, change := range chmods {
		if problem := checkMode(change, owned[change.path]); problem != "" {
			fault(change.line, "chmod: %s", problem)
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
