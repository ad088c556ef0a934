#include "platform/posix/options.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "encoding/utf8.h"
#include "encoding/uuid.h"
#include "platform/posix/http/option_checks.h"
#include "platform/posix/storage/files.h"
#include "platform/posix/storage/property_list.h"

namespace veltrano::internal {
namespace {

// A sentence with a name in quotes.
std::string about(std::string_view start, const std::string& name, std::string_view end) {
  return std::string(start).append(" \"").append(name).append("\"").append(end);
}

// Throws std::system_error if the process has no descriptor left.
FileContents readNamedFile(const std::string& path) {
  FileContents file = readFile(path);
  if (file.lacksDescriptor) throw std::system_error(EMFILE, std::generic_category());
  return file;
}

std::string checkSettingsFile(const std::string& path) {
  if (path.empty()) return {};
  const std::string directory = std::filesystem::path(path).parent_path().string();
  if (!std::filesystem::is_directory(directory))
    return about("The settings' directory", directory, " does not exist.");
  // The file is replaced as a whole, so its own permission to be written does not matter.
  if (!isWritable(directory))
    return about("The settings' directory", directory, " cannot be written.");
  // Room for the longest suffix that the file's name gets when the file is written.
  struct stat status;
  if (lstat((path + ".damaged").c_str(), &status) != 0 && errno == ENAMETOOLONG)
    return about("The name of the settings file", path, " is too long.");
  const FileContents file = readNamedFile(path);
  if (file.exists && !file.contents)
    return about("The settings file", path, " cannot be read or is not a regular file.");
  return {};
}

}  // namespace

std::string completeOptions(PosixOptions& options) {
  if (!isCollectionHost(options.collectionHost))
    return about("The collection host has to be \"host\" or \"host:port\", not",
                 options.collectionHost, ".");
  for (auto* name : {&options.userDefaultsFile, &options.infoPropertyListFile,
                     &options.certificateAuthorities}) {
    if (name->find('\0') != std::string::npos)
      return "The name of a file must not hold a NUL character.";
    // The host may change its working directory later.
    if (!name->empty()) *name = std::filesystem::absolute(*name).string();
  }
  // Replacing the file leaves a link to it alone.
  options.userDefaultsFile = linkTarget(options.userDefaultsFile);
  if (!options.infoDictionary && !options.infoPropertyListFile.empty()) {
    const std::string list = readNamedFile(options.infoPropertyListFile).contents.value_or("");
    if (isBinaryPropertyList(list))
      return about("The Info property list", options.infoPropertyListFile,
                   " is in the binary form; convert it to XML first.");
    options.infoDictionary = readPropertyList(list);
  }
  if (!options.pinnedPublicKey.empty() && !isPublicKeyPin(options.pinnedPublicKey))
    return "The pinned public key has to be \"sha256//\" and a SHA-256 digest in Base64.";
  if (!options.proxy.empty() && !isProxy(options.proxy))
    return "The proxy has to be \"http://host:port\" or \"http://user:password@host:port\".";
  if (options.advertisingIdentifier && !canonicalUUID(*options.advertisingIdentifier))
    return "The advertising identifier is not a UUID.";
  for (std::string& name : options.withheldProperties) name = wellFormedUTF8(name);
  std::sort(options.withheldProperties.begin(), options.withheldProperties.end());
  using State = PosixOptions::ApplicationState;
  if (options.applicationState != State::inactive && options.applicationState != State::background)
    options.applicationState = State::active;
  if (options.interfaceOrientation < 0 || options.interfaceOrientation > 4)
    return "The interface orientation has to be from 0 to 4.";
  if (options.deviceOrientation < 0 || options.deviceOrientation > 6)
    return "The device orientation has to be from 0 to 6.";
  if (!std::isfinite(options.screenWidth) || !std::isfinite(options.screenHeight))
    return "The size of the screen has to be finite.";
  return {};
}

std::string checkFiles(const PosixOptions& options) {
  if (std::string error = checkSettingsFile(options.userDefaultsFile); !error.empty()) return error;
  if (!options.infoDictionary && !options.infoPropertyListFile.empty())
    return about("The Info property list", options.infoPropertyListFile, " cannot be read.");
  if (!options.certificateAuthorities.empty() &&
      !holdsCertificate(readNamedFile(options.certificateAuthorities).contents.value_or("")))
    return about("The file", options.certificateAuthorities,
                 " cannot be read or holds no certificate in PEM form.");
  return {};
}

}  // namespace veltrano::internal
