#include "app/command_line.h"

#include <cerrno>
#include <cstring>

#include "report/report_listener.h"

namespace quarvel {

void print_usage(output_buffer& out) {
  put(out,
      "\nUSAGE:    quarvel  color_opt  filename\n"
      "\ncolor_opt   specifies how color lookup table"
      "\n            definitions are displayed"
      "\n  -h  :     output as hexidecimal (0 - FF) (default)"
      "\n  -d  :     output as decimal (0 - 255)"
      "\n  -p  :     output as percentage (0 - 100)\n");
}

bool is_option(std::string_view argument) { return argument.starts_with('-'); }

color_opt choose_color_opt(std::string_view first_argument) {
  if (!is_option(first_argument) || first_argument.size() < 2) return color_opt::hexadecimal;
  // ASCII only: the locale has no say in what an option means.
  const char letter = first_argument[1];
  if (letter == 'd' || letter == 'D') return color_opt::decimal;
  if (letter == 'p' || letter == 'P') return color_opt::percentage;
  return color_opt::hexadecimal;
}

std::optional<std::string_view> choose_file_name(std::span<const std::string_view> arguments) {
  switch (arguments.size()) {
    case 1:
      if (is_option(arguments[0])) return std::nullopt;
      return arguments[0];
    case 2:
      return arguments[1];
    default:
      return arguments[0];
  }
}

std::FILE* open_gif(const std::string& name, std::span<unsigned char> buffer, byte_source& in) {
  if (name.empty()) return nullptr;
  std::FILE* file = std::fopen(name.c_str(), "rb");
  if (file == nullptr) return nullptr;
  in = file_source(file, buffer, read_size);
  // A directory opens for reading on POSIX; only its first read fails, with EISDIR. Telling it
  // by that read, which the scan would make anyway, keeps std::filesystem out of the program:
  // linked in, it more than doubled the static program (1.9 MB of code against 0.8 MB) and
  // added 340 KiB to the resident memory of every run.
  if (!refill(in) && in.read_error == EISDIR) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

std::optional<std::string> read_line(std::FILE* input) {
  std::string line;
  int c = std::getc(input);
  if (c == EOF) return std::nullopt;
  bool too_long = false;
  for (; c != EOF && c != '\n'; c = std::getc(input)) {
    too_long = too_long || line.size() > longest_line;  // room for the longest and a '\r'
    if (!too_long) line.push_back(static_cast<char>(c));
  }
  if (line.ends_with('\r')) line.pop_back();
  if (too_long || line.size() > longest_line) return std::string();
  return line;
}

std::FILE* open_or_prompt(std::optional<std::string_view> name, output_buffer& out,
                          std::FILE* input, std::string& opened, std::span<unsigned char> buffer,
                          byte_source& in) {
  if (name) opened = *name;
  std::FILE* file = name ? open_gif(opened, buffer, in) : nullptr;
  while (file == nullptr) {
    put(out, "\nEnter GIF filename:  ");
    flush(out);
    const std::optional<std::string> line = read_line(input);
    if (!line) {
      put(out, "\n");
      return nullptr;
    }
    opened = *line;
    file = open_gif(opened, buffer, in);
  }
  return file;
}

exit_status scan_file(byte_source& in, std::string_view name, output_buffer& out, color_opt mode,
                      std::FILE* errors) {
  return finish_scan(in, name, out, run_scan(in, out, mode), errors);
}

exit_status finish_scan(const byte_source& in, std::string_view name, output_buffer& out,
                        exit_status status, std::FILE* errors) {
  if (in.read_error == 0) return status;
  // The report first: on a terminal the reason then follows what the scan made of the bytes.
  flush(out);
  const std::string line =
      "quarvel: " + std::string(name) + ": read error: " + std::strerror(in.read_error) + "\n";
  std::fwrite(line.data(), 1, line.size(), errors);
  return exit_read_failed;
}

exit_status run_program(std::span<const std::string_view> arguments, output_buffer& out,
                        std::FILE* input) {
  if (arguments.empty()) {
    print_usage(out);
    return exit_ok;
  }
  const color_opt mode = choose_color_opt(arguments[0]);
  // Page-aligned, so that each refill is one read straight into whole pages.
  alignas(4096) static unsigned char buffer[buffer_size];
  byte_source in;
  std::string name;
  std::FILE* file = open_or_prompt(choose_file_name(arguments), out, input, name, buffer, in);
  if (file == nullptr) return exit_no_file_name;
  const exit_status status = scan_file(in, name, out, mode, stderr);
  std::fclose(file);
  return status;
}

}  // namespace quarvel
