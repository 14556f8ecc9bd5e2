// app/extract/output_file.cc: the output's checks, its hold, and for a table
// that replaces another the temporary file beside it and the rename.
#include "app/extract/output_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "app/extract/extract.h"
#include "recio/arguments.h"
#include "recio/record_walk.h"
#include "recio/run.h"

namespace varnel::extract {
namespace {

// Links followed before the name counts as a loop, as the system counts.
constexpr int kMostLinks = 40;

// The file `name` leads to through symbolic links: the name itself when it
// is no link. A link's relative target counts from the link's folder.
std::string link_target(const std::string& name) {
  std::filesystem::path path = recio::file_path(name);
  for (int links = 0;; ++links) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
      return links == 0 ? name : recio::name_of(path);
    }
    if (links == kMostLinks) fail_data(name + ": " + std::strerror(ELOOP));
    const std::filesystem::path next = std::filesystem::read_symlink(path, error);
    if (error) fail_data(name + ": " + error.message());
    path = next.is_absolute() ? next : path.parent_path() / next;
  }
}

// A name for the temporary file beside `path` that no file has.
std::string temporary_name(const std::string& path) {
  const std::filesystem::path target = recio::file_path(path);
  std::random_device random;
  for (;;) {
    char tag[16];
    const auto [end, error] = std::to_chars(tag, tag + sizeof tag, random(), 36);
    (void)error;
    const std::filesystem::path temporary =
        target.parent_path() / recio::file_path("." + recio::name_of(target.filename()) + "." + std::string(tag, end) +
                                                ".partial");
    std::error_code ec;
    if (!std::filesystem::exists(temporary, ec) && !ec) return recio::name_of(temporary);
  }
}

}  // namespace

OutputFile::OutputFile(const std::string& name) : name_(name) {
  if (name == "-") return;
  if (const std::string device = recio::device_named_by(name); !device.empty()) {
    fail_data(name + ": names the Windows device " + device + ", not a file");
  }
  target_ = link_target(name);
  const std::filesystem::path target = recio::file_path(target_);
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(target, error);
  if (std::filesystem::is_directory(status)) fail_data(name + ": a directory, not a file");
  if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
    kind_ = Kind::kInPlace;
    return;
  }
  const std::filesystem::path folder = target.parent_path();
  if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
    fail_data(name + ": its folder does not exist");
  }
  recio::HeldForWriting held = recio::hold_file_for_writing(target_);
  if (held.error == EWOULDBLOCK) fail_data("Output file '" + name + "' is in use by another run or program");
  if (held.error != 0) fail_data(name + ": " + std::strerror(held.error));
  held_ = std::move(held.file);
  kind_ = held.made ? Kind::kMade : Kind::kReplaced;
  if (held.made && !recio::remove_unless_kept(target_)) fail_data(name + ": " + std::strerror(ENAMETOOLONG));
}

int OutputFile::open() {
  switch (kind_) {
    case Kind::kStandardOutput: return kStandardOutputUnit;
    case Kind::kInPlace:
    case Kind::kMade: break;
    case Kind::kReplaced:
      temporary_ = temporary_name(target_);
      if (!recio::remove_unless_kept(temporary_)) fail_data(name_ + ": " + std::strerror(ENAMETOOLONG));
      break;
  }
  recio::open_unit(kTableUnit, kind_ == Kind::kReplaced ? temporary_ : target_, recio::Form::kFormatted,
                   at(kTableOpenLine));
  return kTableUnit;
}

void OutputFile::finish() {
  if (kind_ == Kind::kStandardOutput) return;
  recio::close_unit(kTableUnit, at(kTableCloseLine));
  if (kind_ == Kind::kInPlace) return;
  if (kind_ == Kind::kMade) {
    recio::keep_file(target_);
    held_.release();
    return;
  }

  const std::filesystem::path temporary = recio::file_path(temporary_);
  const std::filesystem::path target = recio::file_path(target_);
  std::error_code error;
  const std::filesystem::perms mode = std::filesystem::status(target, error).permissions();
  if (!error) std::filesystem::permissions(temporary, mode, error);
  if (error) fail_data(name_ + ": the table cannot be given the old table's mode: " + error.message());
  // The old table is held through the rename, so that no other run begins
  // on it meanwhile; where the system refuses a rename over a file held
  // open (Windows), the hold ends first.
  std::filesystem::rename(temporary, target, error);
  if (error) {
    held_.release();
    error.clear();
    std::filesystem::rename(temporary, target, error);
  }
  if (error) fail_data(name_ + ": the table cannot be put in place: " + error.message());
  held_.release();
  recio::keep_file(temporary_);
}

}  // namespace varnel::extract
