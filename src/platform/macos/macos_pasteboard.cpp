/*
 * Puts GIFs on the macOS clipboard by generating a JavaScript program and running it with
 * osascript. Both write methods follow one path: script() joins the imports, an args array holding
 * the paths and a fixed body, and run_script runs the result and sorts failures into two kinds.
 * The bodies read args by position, so the order of values passed to script() must match them.
 */
#include "platform/macos/macos_pasteboard.hpp"

#include "base/utf8.hpp"
#include "json/script_literal.hpp"
#include "platform/process.hpp"

namespace pel::platform {

namespace {

// The GIF bytes come from the temporary copy, the file URL from the original path. Both must be
// set; the text forms are optional, so their errors are swallowed. The clipboard is cleared only
// once the item is filled, so an earlier throw leaves its old content. In this bridge, naming a
// method without arguments, such as clearContents, calls it.
constexpr std::string_view kSingleScriptBody = R"JS(
function run() {
  if (args.length < 2) {
    throw new Error('Missing arguments: temp file path and original file path required');
  }
  const tempPath = args[0];
  const originalPath = args[1];
  const data = $.NSData.dataWithContentsOfURL($.NSURL.fileURLWithPath(tempPath));
  if (!data || data.length === 0) {
    throw new Error('Failed to read GIF data from temp file');
  }
  const item = $.NSPasteboardItem.alloc.init;
  if (!item.setDataForType(data, 'com.compuserve.gif')) {
    throw new Error('Failed to write GIF data to clipboard');
  }
  const fileUrl = $.NSURL.fileURLWithPath(originalPath);
  const urlString = fileUrl.absoluteString;
  if (!item.setStringForType(urlString, $.NSPasteboardTypeFileURL)) {
    throw new Error('Failed to write GIF file URL to clipboard');
  }
  try {
    item.setStringForType(urlString, 'public.utf8-plain-text');
    item.setStringForType(urlString, 'public.utf16-plain-text');
    item.setStringForType(fileUrl.lastPathComponent, $.NSPasteboardTypeString);
    item.setStringForType(urlString, 'public.unicode-text');
  } catch (e) {}
  const pasteboard = $.NSPasteboard.generalPasteboard;
  pasteboard.clearContents;
  if (!pasteboard.writeObjects($.NSArray.arrayWithObject(item))) {
    throw new Error('Failed to write clipboard item');
  }
  return 'OK';
}
)JS";

// An empty list throws before the clipboard is touched, but a failed write comes after clearing
// and leaves it without the old content.
constexpr std::string_view kMultiScriptBody = R"JS(
function run() {
  if (args.length === 0) {
    throw new Error('Missing arguments: need file paths');
  }
  const pasteboard = $.NSPasteboard.generalPasteboard;
  pasteboard.clearContents;
  const urls = args.map((path) => $.NSURL.fileURLWithPath(path));
  if (urls.length > 0) {
    if (!pasteboard.writeObjects($(urls))) {
      throw new Error('Failed to write file URLs to clipboard');
    }
  }
  return 'OK';
}
)JS";

constexpr std::string_view kPrelude = "ObjC.import('AppKit');\nObjC.import('Foundation');\n";

std::string script(const std::vector<std::string_view>& values, std::string_view body) {
  std::string out(kPrelude);
  out += "const args = [";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += ", ";
    out += json::script_string_literal(values[i]);
  }
  out += "];\n";
  out += body;
  return out;
}

// An error thrown in the script makes osascript exit with a failure and print the message to
// standard error, which becomes the Refused text. The returned 'OK' is not looked at.
std::expected<void, PasteboardError> run_script(std::string text) {
  auto exit = run_process(osascript_argv(std::move(text)), Stdio::CaptureStderr);
  if (!exit)
    return std::unexpected(PasteboardError{PasteboardError::Kind::NotStarted, exit.error()});
  if (!exit->success())
    return std::unexpected(
        PasteboardError{PasteboardError::Kind::Refused, base::to_utf8_lossy(exit->stderr_text)});
  return {};
}

}  // namespace

std::string macos_single_copy_script(std::string_view temp_path, std::string_view file_path) {
  return script({temp_path, file_path}, kSingleScriptBody);
}

std::string macos_multi_copy_script(const std::vector<std::string>& paths) {
  // The views point into paths, which outlives the call; the script text holds its own copy.
  return script(std::vector<std::string_view>(paths.begin(), paths.end()), kMultiScriptBody);
}

std::vector<std::string> osascript_argv(std::string script_text) {
  // Without "-l JavaScript" osascript would read the text as AppleScript.
  return {"osascript", "-l", "JavaScript", "-e", std::move(script_text)};
}

std::expected<void, PasteboardError> MacosPasteboard::write_single(const SingleCopy& copy) {
  return run_script(macos_single_copy_script(copy.temp_copy.string(), copy.file_path));
}

std::expected<void, PasteboardError> MacosPasteboard::write_files(
    const std::vector<std::string>& paths) {
  return run_script(macos_multi_copy_script(paths));
}

}  // namespace pel::platform
