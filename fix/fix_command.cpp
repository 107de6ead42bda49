/*
 * Turns an argument list into a mended GIF and an exit status. Arguments are parsed into
 * `fix_command_line`, the input is opened once and scanned into a `fix_plan`, the plan's changes
 * are told, and only then does `write_output` read the same open file again to produce the bytes.
 * The plan must therefore be complete, and its refusal handled, before anything is created on
 * disk. The output grows in a temporary file beside the target and is renamed over it as the last
 * step, so a failure on the way leaves the target as it was. The temporary's name is shared with a
 * signal handler through two globals, which allow for one such file at a time.
 */
#include "fix/fix_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fix/fix_report.h"
#include "fix/fix_writer.h"
#include "output/output_buffer.h"
#include "scan/byte_source.h"

namespace quarvel {
namespace {

// The names after --strip stand in three places that have to agree: here, in the table of
// `parse_strip`, and in the error text of `parse_fix_command_line`.
constexpr std::string_view usage_text =
    "Usage: quarvel-fix [OPTION]... IN (-o OUT | --in-place | --dry-run)\n"
    "Mend or strip the GIF file IN, copying every block it keeps byte for byte.\n"
    "\n"
    "Mends:\n"
    "  --trailer             end a file that ends without a terminator with one\n"
    "  --drop-trailing       drop the bytes after the terminator\n"
    "  --drop-stray          drop bytes between blocks that belong to no block\n"
    "  --cut-partial         drop the block the file's end cuts, and its control\n"
    "  --drop-broken         drop images whose LZW data is at fault, and controls\n"
    "  --screen              grow the logical screen to hold every image\n"
    "Strips (each alone, or several):\n"
    "  --strip WHAT          comments, xmp, icc, plain-text, unknown-applications or\n"
    "                        all-metadata (all but plain-text)\n"
    "Animation:\n"
    "  --loop N|forever|none one NETSCAPE2.0 loop block after the screen, or none\n"
    "  --delay MS            every image's delay in milliseconds (to a hundredth)\n"
    "  --delay I=MS          image I's delay (images count from 1)\n"
    "  --frames LIST         keep these images only, such as 1,3-5,8-\n"
    "Output:\n"
    "  -o, --output OUT      write the mended file to OUT\n"
    "  --in-place            replace IN, keeping its mode\n"
    "  --dry-run             say what would change, write nothing\n"
    "  --json                say it as JSON Lines\n"
    "  --help                print this text\n"
    "  --version             print the version\n"
    "\n"
    "Exit status: 0 done (or nothing to change), 1 not a GIF, 2 or 3 a cut file not\n"
    "mended, 4 a command line that cannot be followed, 5 the output not written, 6 a\n"
    "read failed.\n";

// Takes decimal digits and nothing else: `from_chars` skips no blanks, takes no plus sign, and for
// an unsigned type no minus either, so -5 fails. A number past 64 bits fails too. The end is
// compared because `from_chars` stops at the first foreign character: 5x leaves 5 in `value` yet
// returns false, so callers must not use `value` after a failure.
bool parse_number(std::string_view text, std::uint64_t& value) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size();
}

// Cuts one item off the front per round and appends its range. For 1,3-5,8- the rounds give 1 to
// 1, then 3 to 5, then a range from 8 whose `last` keeps the default of `image_range`; an item
// such as -3 keeps the default `first` instead. Ranges read before a bad item stay in `ranges`, so
// the caller has to give up on false. Appending also lets a second --frames add to the first.
bool parse_frames(std::string_view text, std::vector<image_range>& ranges) {
  while (!text.empty()) {
    const std::size_t comma = text.find(',');
    const std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    // A comma at the end leaves nothing to read, and the loop would end as if the list were whole,
    // so 1, is refused here. An empty item in the middle, as in 1,,3, is refused by
    // `parse_number`.
    if (comma != std::string_view::npos && text.empty()) return false;
    image_range range;
    const std::size_t dash = item.find('-');
    if (dash == std::string_view::npos) {
      if (!parse_number(item, range.first) || range.first == 0) return false;
      range.last = range.first;
    } else {
      const std::string_view first = item.substr(0, dash), last = item.substr(dash + 1);
      if (!first.empty() && (!parse_number(first, range.first) || range.first == 0)) return false;
      // The end is compared with `first` as it stands by now, so 3-1 is refused while 3-3 is a
      // range of one image.
      if (!last.empty() && (!parse_number(last, range.last) || range.last < range.first)) {
        return false;
      }
      if (first.empty() && last.empty()) return false;
    }
    ranges.push_back(range);
  }
  return !ranges.empty();
}

// Milliseconds to the hundredths a Graphic Control holds, to the nearest.
bool parse_delay(std::string_view text, image_delay& delay, std::string& error) {
  // Without an equals sign `delay.image` keeps its default, which is the form that speaks of all
  // images.
  const std::size_t equals = text.find('=');
  if (equals != std::string_view::npos) {
    if (!parse_number(text.substr(0, equals), delay.image) || delay.image == 0) {
      error = "--delay: no image number before '=' in '" + std::string(text) + "'";
      return false;
    }
    text = text.substr(equals + 1);
  }
  std::uint64_t ms = 0;
  if (!parse_number(text, ms)) {
    error = "--delay: '" + std::string(text) + "' is not a number of milliseconds";
    return false;
  }
  // 655350 ms is 65535 hundredths, the most that 16 bits hold. Checking before the rounding also
  // keeps the addition of 5 from overflowing and the cast from losing bits.
  if (ms > 655350) {
    error = "--delay: " + std::string(text) + " ms is out of range (0 to 655350)";
    return false;
  }
  // Adding 5 before the division rounds halves up: 14 ms gives 19 / 10 = 1, 15 ms gives 20 / 10 =
  // 2, and 655350 ms gives exactly 65535. Delays of 1 to 4 ms become 0.
  delay.delay_cs = static_cast<std::uint16_t>((ms + 5) / 10);
  return true;
}

// Flags are or-ed into `strip`, so several --strip options add up. A name that is not in the table
// leaves `strip` as it was.
bool parse_strip(std::string_view text, unsigned& strip) {
  struct named {
    std::string_view name;
    unsigned flags;
  };
  static constexpr named names[] = {
      {"comments", strip_comments},
      {"xmp", strip_xmp},
      {"icc", strip_icc},
      {"plain-text", strip_plain_text},
      {"unknown-applications", strip_unknown_applications},
      {"all-metadata", strip_all_metadata},
  };
  for (const named& entry : names) {
    if (entry.name == text) {
      strip |= entry.flags;
      return true;
    }
  }
  return false;
}

// A count of 0 stands for forever, so --loop 0 and --loop forever set the same options. When
// options repeat, the last one wins. `options.loop` is set before the number is checked, so after
// false the options are not to be used.
bool parse_loop(std::string_view text, fix_options& options) {
  if (text == "none") {
    options.loop = loop_setting::none;
    return true;
  }
  options.loop = loop_setting::count;
  if (text == "forever") {
    options.loop_count = 0;
    return true;
  }
  std::uint64_t count = 0;
  if (!parse_number(text, count) || count > 0xFFFF) return false;
  options.loop_count = static_cast<std::uint16_t>(count);
  return true;
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '\'';
  out += text;
  out += '\'';
  return out;
}

// The directory part of `path`, for the temporary file beside it.
std::string directory_of(const std::string& path) {
  // The cases are out.gif, which gives the current directory; /out.gif, where cutting at the slash
  // would leave an empty name, so the root is returned; and d/out.gif, which gives d.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void say(std::FILE* err, const std::string& line) {
  std::fputs(("quarvel-fix: " + line + "\n").c_str(), err);
  std::fflush(err);
}

// The temporary file's name while it exists, for a signal that ends the run to remove it: a
// run stopped by Ctrl-C leaves no half file either.
char signalled_path[4096];
// The flag says whether `signalled_path` holds a name to remove. It is of the type a signal
// handler may share with the code it interrupts, and it is set only after the name is copied
// whole, so the handler does not read half a path.
volatile std::sig_atomic_t signalled_path_set = 0;

// Runs inside a signal, so it keeps to calls that are allowed there: no allocation and no stdio.
// Putting the default action back and raising the signal again makes the process end by that
// signal, which is what the shell that started it then sees.
extern "C" void remove_temporary_and_end(int signal) {
  if (signalled_path_set != 0) ::unlink(signalled_path);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Owns the file's name on disk, not its descriptor: unless `kept` is called, the destructor
// removes the file. Copying is deleted because two owners would both unlink the same path. The
// handlers stay installed after the object is gone; with the flag at 0 they just end the run.
struct temporary_file {
  std::string path;
  explicit temporary_file(std::string name) : path(std::move(name)) {
    // The name is recorded only if it fits with its terminating null, that is up to 4095 bytes. A
    // longer one is still removed by the destructor, but not on a signal.
    if (path.size() < sizeof signalled_path) {
      std::memcpy(signalled_path, path.c_str(), path.size() + 1);
      signalled_path_set = 1;
    }
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
      std::signal(signal, remove_temporary_and_end);
    }
    // A file size limit met (ulimit -f) is then a write that fails with EFBIG, told as one,
    // rather than a signal that ends the run with the file left.
    std::signal(SIGXFSZ, SIG_IGN);
  }
  temporary_file(const temporary_file&) = delete;
  temporary_file& operator=(const temporary_file&) = delete;
  ~temporary_file() {
    signalled_path_set = 0;
    if (!path.empty()) ::unlink(path.c_str());
  }
  // Renamed into place: nothing is left to remove.
  void kept() {
    signalled_path_set = 0;
    path.clear();
  }
};

// The umask can be read only by setting it, so it is set to 0 and put back at once. With a mask of
// 022 the result is 0666 & ~022 = 0644, the mode an ordinary newly created file would get.
mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

// Writes the plan's output to `target` by way of a temporary file beside it; the exit status,
// with the one line of a failure said.
int write_output(std::FILE* in, const fix_command_line& line, const fix_plan& plan,
                 const std::string& target, mode_t mode, std::FILE* err) {
  // The temporary lies in the target's own directory because `rename` cannot cross file systems.
  // For out.gif the pattern is ./.out.gif.quarvel-fix-XXXXXX.
  std::string name = directory_of(target) + "/." + base_of(target) + ".quarvel-fix-XXXXXX";
  // `mkstemp` writes the chosen letters over the X's, so it needs a null-terminated buffer it may
  // change, which then holds the real name.
  std::vector<char> writable(name.begin(), name.end());
  writable.push_back('\0');
  const int fd = ::mkstemp(writable.data());
  if (fd < 0) {
    say(err, target + ": write error: " + std::strerror(errno));
    return exit_report_not_written;
  }
  // From here on each return before `kept` removes the file, so the failure branches below need no
  // clean-up of the name, only of the descriptor.
  temporary_file temporary{writable.data()};
  // `mkstemp` creates the file with mode 0600, whatever the target's mode is to be. The mode is
  // set before the rename, so the target never appears with the wrong one.
  if (::fchmod(fd, mode) != 0) {
    // `errno` is saved first because `close` may change it. Until `fdopen` succeeds the descriptor
    // has no other owner and is closed by hand.
    const int error = errno;
    ::close(fd);
    say(err, target + ": write error: " + std::strerror(error));
    return exit_report_not_written;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    const int error = errno;
    ::close(fd);
    say(err, target + ": write error: " + std::strerror(error));
    return exit_report_not_written;
  }
  // Without a buffer each write reaches the system at once, so a full disk shows up as a failed
  // write with its own `errno` rather than later at `fclose`.
  std::setvbuf(file, nullptr, _IONBF, 0);
  const fix_write_result result = write_fix_to_file(in, plan, file);
  // Cleared so that an old value is not taken for the cause of a failed close; if `fclose` fails
  // and sets nothing, EIO is told instead.
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  const int close_error = errno != 0 ? errno : EIO;
  // The result of the writing is looked at before that of the close, so the first cause is the one
  // reported. Trouble with the input names the input and returns `exit_read_failed`; trouble with
  // the output names the target.
  switch (result.result) {
    case fix_write_result::read_failed:
      say(err, line.input + ": read error: " + std::strerror(result.error));
      return exit_read_failed;
    case fix_write_result::input_changed:
      say(err, line.input + ": changed while it was read; nothing written");
      return exit_read_failed;
    case fix_write_result::write_failed:
      say(err, target + ": write error: " + std::strerror(result.error));
      return exit_report_not_written;
    case fix_write_result::written:
      break;
  }
  if (!closed) {
    say(err, target + ": write error: " + std::strerror(close_error));
    return exit_report_not_written;
  }
  // Done only after the file is written and closed without error. The rename replaces an existing
  // target in one step, so a reader sees either the old file or the whole new one.
  if (std::rename(temporary.path.c_str(), target.c_str()) != 0) {
    say(err, target + ": write error: " + std::strerror(errno));
    return exit_report_not_written;
  }
  temporary.kept();
  return exit_ok;
}

}  // namespace

// Expects the arguments without the program's name, as the loop starts at the first. Options and
// the input may come in any order; checks that concern several options wait until the loop is
// over. On false, `line` may be partly filled.
bool parse_fix_command_line(const std::vector<std::string_view>& arguments,
                            fix_command_line& line, std::string& error) {
  bool options_end = false;
  std::vector<std::string_view> inputs;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    // A lone dash is shorter than two characters and so counts as a file name, as does whatever
    // follows a double dash.
    if (options_end || argument.size() < 2 || argument[0] != '-') {
      inputs.push_back(argument);
      continue;
    }
    if (argument == "--") {
      options_end = true;
      continue;
    }
    std::string_view name = argument, value;
    bool value_given = false;
    // Only long options take a value after an equals sign, and only the first sign splits:
    // --delay=2=100 gives the name --delay and the value 2=100. The short form -o=x is not split
    // and ends as an unknown option.
    if (const std::size_t equals = argument.find('='); argument.starts_with("--") &&
                                                       equals != std::string_view::npos) {
      name = argument.substr(0, equals);
      value = argument.substr(equals + 1);
      value_given = true;
    }
    // The value is the part after the equals sign or else the next argument, which is used up by
    // moving `i`. That argument is taken even if it starts with a dash, so --delay -5 is refused
    // as a bad number and not as an unknown option.
    const auto take_value = [&]() {
      if (value_given) return true;
      if (i + 1 >= arguments.size()) {
        error = std::string(name) + " needs a value";
        return false;
      }
      value = arguments[++i];
      return true;
    };
    const auto flag = [&](bool& set) {
      if (value_given) {
        error = std::string(name) + " takes no value";
        return false;
      }
      set = true;
      return true;
    };
    fix_options& o = line.options;
    bool ok = true;
    if (name == "--trailer") {
      ok = flag(o.trailer);
    } else if (name == "--drop-trailing") {
      ok = flag(o.drop_trailing);
    } else if (name == "--drop-stray") {
      ok = flag(o.drop_stray);
    } else if (name == "--cut-partial") {
      ok = flag(o.cut_partial);
    } else if (name == "--drop-broken") {
      ok = flag(o.drop_broken);
    } else if (name == "--screen") {
      ok = flag(o.screen);
    } else if (name == "--in-place") {
      ok = flag(line.in_place);
    } else if (name == "--dry-run") {
      ok = flag(line.dry_run);
    } else if (name == "--json") {
      ok = flag(line.json);
    } else if (name == "--help") {
      ok = flag(line.help);
    } else if (name == "--version") {
      ok = flag(line.version);
    } else if (name == "-o" || name == "--output") {
      if (!take_value()) return false;
      // An empty `output` means that none was given yet. This holds because an empty value is
      // refused just below.
      if (!line.output.empty()) {
        error = "-o given twice";
        return false;
      }
      if (value.empty()) {
        error = "-o names no file";
        return false;
      }
      line.output = value;
    } else if (name == "--strip") {
      if (!take_value()) return false;
      if (!parse_strip(value, o.strip)) {
        error = "--strip: " + quoted(value) +
                " is none of comments, xmp, icc, plain-text, unknown-applications, all-metadata";
        return false;
      }
    } else if (name == "--loop") {
      if (!take_value()) return false;
      if (!parse_loop(value, o)) {
        error = "--loop: " + quoted(value) + " is not a count of 0 to 65535, forever or none";
        return false;
      }
    } else if (name == "--delay") {
      if (!take_value()) return false;
      image_delay delay;
      if (!parse_delay(value, delay, error)) return false;
      o.delays.push_back(delay);
    } else if (name == "--frames") {
      if (!take_value()) return false;
      if (!parse_frames(value, o.frames)) {
        error = "--frames: " + quoted(value) + " is not a list of images such as 1,3-5,8-";
        return false;
      }
    } else {
      error = "unknown option " + quoted(argument);
      return false;
    }
    if (!ok) return false;
  }
  // Help and version need neither input nor output, so they return before those checks. A faulty
  // option anywhere on the line has still been refused by then.
  if (line.help || line.version) return true;
  if (inputs.size() != 1) {
    error = inputs.empty() ? "no input file named" : "more than one input file named";
    return false;
  }
  line.input = inputs[0];
  if (line.in_place && !line.output.empty()) {
    error = "-o and --in-place both given";
    return false;
  }
  // A dry run needs no output but may name one, and it also goes together with --in-place.
  if (!line.in_place && line.output.empty() && !line.dry_run) {
    error = "no output: name one with -o, or give --in-place or --dry-run";
    return false;
  }
  return true;
}

int fix_command(const std::vector<std::string_view>& arguments, std::FILE* out, std::FILE* err) {
  fix_command_line line;
  std::string error;
  if (!parse_fix_command_line(arguments, line, error)) {
    say(err, error + " (quarvel-fix --help lists the options)");
    return exit_usage;
  }
  output_buffer text;
  attach_file(text, out);
  if (line.help || line.version) {
    put(text, line.help ? usage_text : std::string_view{"quarvel-fix " QUARVEL_VERSION "\n"});
    if (!flush(text)) {
      say(err, "standard output: write error");
      return exit_report_not_written;
    }
    return exit_ok;
  }

  std::FILE* in = std::fopen(line.input.c_str(), "rb");
  if (in == nullptr) {
    say(err, line.input + ": cannot open: " + std::strerror(errno));
    return exit_read_failed;
  }
  // Closes the input on each return below. It stays open until the end because `write_output`
  // reads from it after the plan is made.
  struct closer {
    std::FILE* file;
    ~closer() { std::fclose(file); }
  } closing{in};
  struct stat input_stat {};
  // The input is read once for the plan and again for the output, which a pipe or terminal could
  // not offer. Asking the open file rather than its path makes sure that the file checked is the
  // one read.
  if (::fstat(::fileno(in), &input_stat) != 0 || !S_ISREG(input_stat.st_mode)) {
    say(err, line.input + ": not a regular file, which is read twice");
    return exit_usage;
  }
  // With --in-place the input's permission bits carry over; with -o the block below replaces them.
  mode_t mode = static_cast<mode_t>(input_stat.st_mode & 07777);
  if (!line.output.empty()) {
    struct stat output_stat {};
    if (::stat(line.output.c_str(), &output_stat) == 0) {
      // Device and inode are compared instead of names, so ./in.gif, a hard link or a symbolic
      // link to the input are recognised as well.
      if (output_stat.st_dev == input_stat.st_dev && output_stat.st_ino == input_stat.st_ino) {
        say(err, "-o names the input; --in-place replaces it");
        return exit_usage;
      }
      mode = static_cast<mode_t>(output_stat.st_mode & 07777);
    } else {
      mode = new_file_mode();
    }
  }

  fix_plan plan;
  {
    // The read buffer lives only in this block, so its memory is given back before the output is
    // written.
    std::vector<unsigned char> buffer(buffer_size);
    byte_source source = file_source(in, buffer, read_size);
    plan = make_fix_plan(source, line.options);
  }
  // A plan that is refused ends the run with its own status before any change is told or any file
  // is created.
  if (plan.status != exit_ok) {
    say(err, line.input + ": " +
                 (plan.status == exit_read_failed ? "read error: " + plan.refusal : plan.refusal));
    return plan.status;
  }

  for (const fix_change& change : plan.changes) {
    if (line.json) {
      put_change_json(text, change);
    } else {
      put_change_words(text, change);
    }
  }
  // In place through a symbolic link, the file it names is replaced and the link stays.
  std::string target = line.in_place ? line.input : line.output;
  if (line.in_place) {
    // `realpath` allocates the resolved name, which must be freed here. If it fails, the name as
    // given is used. Without this step the rename would replace the link itself.
    if (char* real = ::realpath(line.input.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  // In place, a plan without changes writes nothing, so the file keeps its inode. With -o the copy
  // is written even then, since the user asked for that file.
  const bool write = !line.dry_run && !(line.in_place && plan.unchanged());
  int status = exit_ok;
  if (write) {
    // What has been said so far goes out before the output is written, whatever becomes of it.
    flush(text);
    status = write_output(in, line, plan, target, mode, err);
  }
  // After a failed write the changes have been told but no summary follows, so the error line is
  // the last word.
  if (status != exit_ok) return status;
  const std::string_view named = line.dry_run ? std::string_view{} : std::string_view{target};
  if (line.json) {
    put_summary_json(text, plan, line.input, named, write);
  } else {
    put_summary_words(text, plan, named, write);
  }
  // By now the output may already be in place; a failure here means only that the report on
  // standard output did not get through.
  if (!flush(text)) {
    say(err, "standard output: write error");
    return exit_report_not_written;
  }
  return exit_ok;
}

}  // namespace quarvel
