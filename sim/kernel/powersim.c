// SPDX-License-Identifier: GPL-2.0-only
/*
 * The power nodes of the device as real sysfs attributes, each with a state
 * a test sets between two events, and one ordered trace of every store().
 *
 *   /sys/kernel/debug/powersim/control  write "PATH STATE", "reset", "clear"
 *   /sys/kernel/debug/powersim/trace    read: one line per store() call
 */
#include <linux/debugfs.h>
#include <linux/kernfs.h>
#include <linux/kobject.h>
#include <linux/list.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/seq_file.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/sysfs.h>
#include <linux/uaccess.h>

#include "device_table.h"

/* The states, their words and the nodes: sim/device_table.h, as the simulated device has them. */
enum sim_state {
#define STATE_ENUM(name, word) STATE_##name,
	POWERSIM_STATES(STATE_ENUM)
#undef STATE_ENUM
};

static const struct {
	const char *word;
	enum sim_state state;
} state_words[] = {
#define STATE_WORD(name, word) { word, STATE_##name },
	POWERSIM_STATES(STATE_WORD)
#undef STATE_WORD
#define STATE_ALIAS(name, word, state) { word, STATE_##state },
	POWERSIM_STATE_ALIASES(STATE_ALIAS)
#undef STATE_ALIAS
};

/* The folders under /sys/power that the nodes' paths name, parents first. */
#define FOLDER_MAX 16
static struct {
	const char *path; /* a node's path, whose first len bytes name the folder */
	size_t len;
	struct kobject *kobj;
} folders[FOLDER_MAX];
static unsigned int folder_count;
static struct kobject *power_dir;

#define NODE_VALUE_MAX 64

struct sim_node {
	struct kobj_attribute attr; /* named after the path's last part at load */
	const char *path;
	struct kobject *folder;
	enum sim_state initial;
	int state;   /* enum sim_state; read by store() without a lock */
	bool exists; /* the attribute is in sysfs now */
	char value[NODE_VALUE_MAX + 1];
	size_t value_len;
};

static ssize_t node_show(struct kobject *kobj, struct kobj_attribute *attr, char *buf);
static ssize_t node_store(struct kobject *kobj, struct kobj_attribute *attr, const char *buf,
			  size_t count);

#define NODE(name_, path_, initial_)                                                    \
	{ .attr = { .attr = { .mode = 0644 }, .show = node_show, .store = node_store }, \
	  .path = path_, .initial = STATE_##initial_ },

/* Every node of the table; reset puts each in its initial state. */
static struct sim_node nodes[] = { POWERSIM_NODES(NODE) };

/* Serialises control writes (sysfs add/remove/chmod); store() never takes it. */
static DEFINE_MUTEX(control_lock);

/* The store trace: one line per store() call, in call order. */
#define TRACE_MAX_LINES 4096
struct trace_line {
	struct list_head link;
	char text[];
};
static LIST_HEAD(trace_lines);
static unsigned int trace_count;
static unsigned int trace_dropped;
static DEFINE_MUTEX(trace_lock);

static struct dentry *debug_dir;

/* As the user-space device escapes: \0 \n \t \" \\ and \xNN. */
static size_t escape_bytes(char *out, const char *bytes, size_t count)
{
	static const char hex[] = "0123456789abcdef";
	size_t n = 0, i;

	for (i = 0; i < count; i++) {
		unsigned char c = bytes[i];

		switch (c) {
		case '\0': out[n++] = '\\'; out[n++] = '0'; break;
		case '\n': out[n++] = '\\'; out[n++] = 'n'; break;
		case '\t': out[n++] = '\\'; out[n++] = 't'; break;
		case '"': out[n++] = '\\'; out[n++] = '"'; break;
		case '\\': out[n++] = '\\'; out[n++] = '\\'; break;
		default:
			if (c >= 0x20 && c < 0x7f) {
				out[n++] = c;
			} else {
				out[n++] = '\\';
				out[n++] = 'x';
				out[n++] = hex[c >> 4];
				out[n++] = hex[c & 0xf];
			}
		}
	}
	return n;
}

static const char *error_name(ssize_t result)
{
	switch (result) {
	case -EINVAL: return "EINVAL";
	case -EBUSY: return "EBUSY";
	default: return "E?";
	}
}

static void trace_store(const struct sim_node *node, const char *buf, size_t count, ssize_t result)
{
	/* "store PATH COUNT \"BYTES\" -> RESULT" */
	size_t size = strlen(node->path) + 4 * count + 64;
	struct trace_line *line = kmalloc(sizeof(*line) + size, GFP_KERNEL);
	size_t n;

	if (!line) {
		mutex_lock(&trace_lock);
		trace_dropped++;
		mutex_unlock(&trace_lock);
		return;
	}
	n = scnprintf(line->text, size, "store %s %zu \"", node->path, count);
	n += escape_bytes(line->text + n, buf, count);
	if (result < 0)
		scnprintf(line->text + n, size - n, "\" -> -%s", error_name(result));
	else
		scnprintf(line->text + n, size - n, "\" -> %zd", result);

	mutex_lock(&trace_lock);
	if (trace_count < TRACE_MAX_LINES) {
		list_add_tail(&line->link, &trace_lines);
		trace_count++;
		line = NULL;
	} else {
		trace_dropped++;
	}
	mutex_unlock(&trace_lock);
	kfree(line);
}

static void trace_clear(void)
{
	struct trace_line *line, *next;

	mutex_lock(&trace_lock);
	list_for_each_entry_safe(line, next, &trace_lines, link) {
		list_del(&line->link);
		kfree(line);
	}
	trace_count = 0;
	trace_dropped = 0;
	mutex_unlock(&trace_lock);
}

static ssize_t node_store(struct kobject *kobj, struct kobj_attribute *attr, const char *buf,
			  size_t count)
{
	struct sim_node *node = container_of(attr, struct sim_node, attr);
	ssize_t result;

	/* sysfs never calls store() with count 0. */
	switch (READ_ONCE(node->state)) {
	case STATE_refusing: result = -EINVAL; break;
	case STATE_busy: result = -EBUSY; break;
	case STATE_short_write: result = count - 1; break;
	default: result = count; break;
	}
	if (result > 0) {
		size_t keep = min_t(size_t, result, NODE_VALUE_MAX);

		mutex_lock(&trace_lock);
		memcpy(node->value, buf, keep);
		node->value_len = keep;
		mutex_unlock(&trace_lock);
	}
	trace_store(node, buf, count, result);
	return result;
}

/* The module only writes; reading back the last accepted bytes helps by hand. */
static ssize_t node_show(struct kobject *kobj, struct kobj_attribute *attr, char *buf)
{
	struct sim_node *node = container_of(attr, struct sim_node, attr);
	ssize_t n;

	mutex_lock(&trace_lock);
	n = node->value_len;
	memcpy(buf, node->value, n);
	mutex_unlock(&trace_lock);
	return n;
}

/* Called with control_lock held. */
static int sim_node_apply(struct sim_node *node, enum sim_state state)
{
	struct kobject *parent = node->folder;
	bool want = state != STATE_missing;
	umode_t mode = state == STATE_read_only ? 0444 : 0644;
	int err = 0;

	WRITE_ONCE(node->state, state);
	if (node->exists && !want) {
		/* Open handles on it then fail with ENODEV, for good. */
		sysfs_remove_file(parent, &node->attr.attr);
		node->exists = false;
	} else if (!node->exists && want) {
		node->attr.attr.mode = mode;
		err = sysfs_create_file(parent, &node->attr.attr);
		node->exists = !err;
	} else if (node->exists && node->attr.attr.mode != mode) {
		/* kernfs checks these bits at open(), even for root. */
		err = sysfs_chmod_file(parent, &node->attr.attr, mode);
		if (!err)
			node->attr.attr.mode = mode;
	}
	return err;
}

static int reset_all(void)
{
	int err = 0;
	size_t i;

	for (i = 0; i < ARRAY_SIZE(nodes); i++) {
		int e = sim_node_apply(&nodes[i], nodes[i].initial);

		err = err ?: e;
	}
	trace_clear();
	return err;
}

static int control_line(char *line)
{
	char *path = strsep(&line, " \t");
	char *word = line ? strim(line) : NULL;
	size_t i, w;

	if (!*path)
		return 0;
	if (!word || !*word) {
		if (!strcmp(path, "reset"))
			return reset_all();
		if (!strcmp(path, "clear")) {
			trace_clear();
			return 0;
		}
		pr_warn("powersim: control: unknown command \"%s\"\n", path);
		return -EINVAL;
	}
	for (i = 0; i < ARRAY_SIZE(nodes); i++) {
		if (strcmp(path, nodes[i].path))
			continue;
		for (w = 0; w < ARRAY_SIZE(state_words); w++) {
			/* Handle numbers are the kernel's: no store can hand out 0. */
			if (state_words[w].state == STATE_zero_handle)
				continue;
			if (!strcmp(word, state_words[w].word))
				return sim_node_apply(&nodes[i], state_words[w].state);
		}
		pr_warn("powersim: control: unknown state \"%s\" for %s\n", word, path);
		return -EINVAL;
	}
	pr_warn("powersim: control: unknown node \"%s\"\n", path);
	return -EINVAL;
}

static ssize_t control_write(struct file *file, const char __user *ubuf, size_t count, loff_t *pos)
{
	char *text, *rest, *line;
	int err = 0;

	if (count > PAGE_SIZE)
		return -E2BIG;
	text = memdup_user_nul(ubuf, count);
	if (IS_ERR(text))
		return PTR_ERR(text);
	mutex_lock(&control_lock);
	rest = text;
	while (!err && (line = strsep(&rest, "\n")))
		err = control_line(strim(line));
	mutex_unlock(&control_lock);
	kfree(text);
	return err ?: count;
}

static const struct file_operations control_fops = {
	.owner = THIS_MODULE,
	.write = control_write,
	.llseek = noop_llseek,
};

static int trace_show(struct seq_file *s, void *unused)
{
	struct trace_line *line;

	mutex_lock(&trace_lock);
	list_for_each_entry(line, &trace_lines, link)
		seq_printf(s, "%s\n", line->text);
	if (trace_dropped)
		seq_printf(s, "# %u store calls not traced\n", trace_dropped);
	mutex_unlock(&trace_lock);
	return 0;
}
DEFINE_SHOW_ATTRIBUTE(trace);

/*
 * /sys/power's kobject is not exported to modules. It sits at the sysfs
 * root, beside the exported /sys/kernel, so look it up there.
 */
static struct kobject *find_power_kobj(void)
{
	struct kernfs_node *root = kernel_kobj->sd->parent;
	struct kernfs_node *kn = kernfs_find_and_get(root, "power");
	struct kobject *kobj = NULL;

	if (!kn)
		return NULL;
	if (kernfs_type(kn) == KERNFS_DIR && kn->priv)
		kobj = kobject_get(kn->priv);
	kernfs_put(kn);
	return kobj;
}

/*
 * The folder of a node's path, made with the folders above it where they are
 * new. At load only, before anything else uses the folders.
 */
static struct kobject *node_folder(const char *path)
{
	static const char root[] = POWERSIM_ROOT "/";
	struct kobject *parent = power_dir;
	const char *name, *slash;
	unsigned int f;

	if (strncmp(path, root, strlen(root)))
		return ERR_PTR(-EINVAL);
	for (name = path + strlen(root); (slash = strchr(name, '/')); name = slash + 1) {
		size_t len = slash - path;
		char *folder_name;

		for (f = 0; f < folder_count; f++) {
			if (folders[f].len == len && !strncmp(folders[f].path, path, len))
				break;
		}
		if (f == folder_count) {
			if (f == FOLDER_MAX)
				return ERR_PTR(-E2BIG);
			folder_name = kstrndup(name, slash - name, GFP_KERNEL);
			if (!folder_name)
				return ERR_PTR(-ENOMEM);
			/* The kobject keeps a copy of the name. */
			folders[f].kobj = kobject_create_and_add(folder_name, parent);
			kfree(folder_name);
			if (!folders[f].kobj)
				return ERR_PTR(-ENOMEM);
			folders[f].path = path;
			folders[f].len = len;
			folder_count++;
		}
		parent = folders[f].kobj;
	}
	return parent;
}

static void remove_all(void)
{
	size_t i;

	for (i = 0; i < ARRAY_SIZE(nodes); i++) {
		if (nodes[i].exists)
			sysfs_remove_file(nodes[i].folder, &nodes[i].attr.attr);
		nodes[i].exists = false;
	}
	while (folder_count > 0) {
		folder_count--;
		kobject_put(folders[folder_count].kobj);
		folders[folder_count].kobj = NULL;
	}
	kobject_put(power_dir);
	power_dir = NULL;
}

static int __init powersim_init(void)
{
	int err;
	size_t i;

	power_dir = find_power_kobj();
	if (!power_dir) {
		pr_err("powersim: /sys/power not found\n");
		return -ENOENT;
	}
	for (i = 0; i < ARRAY_SIZE(nodes); i++) {
		struct kobject *folder = node_folder(nodes[i].path);

		if (IS_ERR(folder)) {
			err = PTR_ERR(folder);
			goto fail;
		}
		nodes[i].folder = folder;
		nodes[i].attr.attr.name = kbasename(nodes[i].path);
		nodes[i].state = STATE_missing;
	}
	mutex_lock(&control_lock);
	err = reset_all();
	mutex_unlock(&control_lock);
	if (err)
		goto fail;

	debug_dir = debugfs_create_dir("powersim", NULL);
	debugfs_create_file("control", 0200, debug_dir, NULL, &control_fops);
	debugfs_create_file("trace", 0444, debug_dir, NULL, &trace_fops);
	pr_info("powersim: %zu nodes under /sys/power\n", ARRAY_SIZE(nodes));
	return 0;

fail:
	remove_all();
	return err;
}

static void __exit powersim_exit(void)
{
	debugfs_remove(debug_dir);
	mutex_lock(&control_lock);
	remove_all();
	mutex_unlock(&control_lock);
	trace_clear();
}

module_init(powersim_init);
module_exit(powersim_exit);
MODULE_DESCRIPTION("Simulated power nodes under /sys/power, with a store() trace");
MODULE_LICENSE("GPL");
