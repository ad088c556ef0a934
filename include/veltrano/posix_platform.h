// The POSIX platform: the options that a host installs it with, and the events that the host
// reports to it.
//
// Install the platform once, on the main thread, before the first call of `Veltrano::shared()`.
// Everything here is thread-safe unless it says otherwise, and nothing throws. The platform lives
// until the process ends, shut down or not. In a child that is forked after the installation, the
// library is inert.
//
// Once static objects that are younger than the installation are destroyed at exit, no thread of
// the library starts a callback, or the destructor of what one captured, and a run loop starts
// functions only on the thread that exits; exit waits for one that is running, two seconds at most.
// They may thus use static objects that were constructed before the installation.
//
// Warning: a younger one, such as a function-local static of a log sink, dies while callbacks still
// run. Construct it before the installation, never destroy it, or call `shutDown` in its
// destructor.
//
//     veltrano::PosixOptions options;
//     options.collectionHost = "events.example.com";
//     options.userDefaultsFile = "/var/lib/player/analytics-settings";
//     const auto installation = veltrano::PosixPlatform::install(std::move(options));
//     if (!installation) std::cerr << installation.error << '\n';
//
//     Veltrano::shared().setUserId("user-17");
//     installation.platform->mainRunLoop().run();  // heartbeats are sent from here
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "veltrano/export.h"
#include "veltrano/run_loop.h"
#include "veltrano/transfer_report.h"
#include "veltrano/value.h"

namespace veltrano {

class PosixPlatform;
namespace internal {
PosixPlatform* installedPlatform() noexcept;
}

/// The platform's options. Only the collection host is required.
struct PosixOptions {
  enum class ApplicationState { active, inactive, background };

  /// Where events and heartbeats go: "host" or "host:port". An IPv6 address goes in brackets.
  std::string collectionHost;

  /// The file that stores the library's settings, a few lines of text. It belongs to the library
  /// and to one process. Its directory must exist and be writable; a file that exists must be
  /// readable. A file that the library did not write, or a damaged one, is renamed to
  /// "NAME.damaged" before it is replaced; of a symbolic link, the target is replaced. Without a
  /// file, settings last as long as the process. A relative path is resolved at installation.
  std::string userDefaultsFile;

  /// The application's Info dictionary, which holds its version: either the dictionary itself or
  /// the path of a property list in XML. Installation fails with a list that cannot be read, or
  /// that exceeds 4 MiB, 100,000 elements or 64 levels of nesting.
  std::optional<HostMap> infoDictionary;
  std::string infoPropertyListFile;

  /// The certificate authorities to trust, as a PEM file; the system's own when empty. Installation
  /// fails if the file cannot be read or holds no certificate.
  std::string certificateAuthorities;

  /// The public keys to pin, in addition to certificate validation: "sha256//" followed by the
  /// Base64 SHA-256 digest of the key's DER form. Separate several with semicolons, for key
  /// rotation. Empty: no pinning.
  std::string pinnedPublicKey;

  /// The proxy to connect through, as "http://host:port", or "http://user:password@host:port" with
  /// both percent-encoded; none when empty.
  std::string proxy;

  /// Without `proxy`: whether environment variables such as `https_proxy` choose one. They are read
  /// once, at installation.
  bool proxyFromEnvironment = false;

  /// Returns the user's session token, if there is one. Called on one of the library's threads
  /// before each attempt to send a heartbeat; keep it short.
  std::function<std::optional<std::string>()> sessionToken;

  /// Receives diagnostic lines, without a line feed, instead of the standard output. Called on the
  /// thread that logs, possibly by several at once.
  std::function<void(std::string_view)> logSink;

  /// Receives every attempt to reach the collection host: why nothing arrives. Called on one of the
  /// library's threads before the outcome takes effect, by one thread at a time for each path; keep
  /// it short, because completions wait for it.
  std::function<void(const TransferReport&)> onTransfer;

  /// The name and version of the system; those of `uname` when absent.
  std::optional<std::string> systemName;
  std::optional<std::string> systemVersion;

  /// Initial values; the operations of `PosixPlatform` change them later. Installation fails with
  /// an orientation out of range, a size that is not finite or an identifier that is not a UUID.
  double screenWidth = 0;
  double screenHeight = 0;
  ApplicationState applicationState = ApplicationState::active;
  int interfaceOrientation = 0;
  int deviceOrientation = 0;
  std::optional<std::string> carrierName;
  std::uint64_t trackingAuthorizationStatus = 0;
  std::optional<std::string> advertisingIdentifier;

  /// Names of properties that are removed from every event before it is sent: whether the library,
  /// a super property or `track` gives them, and also as keys of nested maps. Examples are
  /// "$carrier" and "email". Names are compared byte by byte.
  ///
  /// Warning: heartbeats, the query and the headers of requests stay as they are, so the user id is
  /// sent all the same; and the log shows super properties that are removed.
  std::vector<std::string> withheldProperties;
};

/// The result of an installation: the platform, or an error message.
struct Installation {
  PosixPlatform* platform = nullptr;
  std::string error;

  explicit operator bool() const { return platform != nullptr; }
};

/// The installed platform. The host reports changes of the application and the device to it.
class VELTRANO_EXPORT PosixPlatform {
 public:
  /// Installs the platform and makes the calling thread the main thread. Refused when a platform is
  /// installed, when the library has been used already, or when `options` are invalid; also when
  /// memory, threads or descriptors run out, and can be tried again then. It starts OpenSSL, for
  /// which half a MiB has to be free. If the host has used OpenSSL before and memory runs out just
  /// then, OpenSSL itself may be broken until the process ends, and every installation refused.
  static Installation install(PosixOptions options);

  /// The run loop of the main thread.
  RunLoop& mainRunLoop();

  /// Shuts the library down for good, as when an application is closed: it enters the background
  /// and sends what waits or is in flight until `deadline`. If an upload fails, for whatever
  /// reason, it tries again after 0.2 s, later after up to a second, as long as that is before the
  /// deadline; it ignores Retry-After. Then the library is inert: it calls nothing back, its
  /// threads have ended or sleep, and pending callbacks are destroyed uncalled. It waits up to a
  /// second for a callback that is still running; one that takes longer stays valid until it
  /// returns. Afterwards an interpreter, a plug-in or a test may end.
  ///
  /// Returns true when nothing was left: everything was sent, and no callback is running. Returns
  /// false at once when called from a callback, on one of the library's threads, or from a
  /// destructor that the shutdown itself runs; also in the destructor of a static object that is
  /// older than the platform, where it is too late to send. Concurrent calls wait for the first and
  /// return its result, as do later ones; the earliest deadline counts. A deadline that has passed
  /// sends nothing more.
  ///
  /// What is left, recorded or not, also by other threads that still track, counts as
  /// `Statistics::droppedByShutDown`; behind a callback that is still running, once that returns.
  /// Later calls are not counted. Run loops still run what the host posts to them, and no other
  /// platform can be installed. Without this call the process may also end at any time; events that
  /// wait are then lost.
  bool shutDown(std::chrono::steady_clock::time_point deadline);

  /// Report lifecycle changes as they happen. On the main thread each takes effect before the call
  /// returns; on other threads it is posted to the main run loop.
  ///
  /// Warning: for uploads only `applicationWillEnterForeground` ends the background, and a
  /// background that is reported before the first use of the library, or as an option, does not
  /// begin one.
  void applicationDidBecomeActive();
  void applicationWillResignActive();
  void applicationDidEnterBackground();
  void applicationWillEnterForeground();

  /// 1 portrait, 2 portrait upside down, 3 and 4 landscape, 0 unknown. Takes effect like a
  /// lifecycle change.
  void setInterfaceOrientation(int orientation);

  /// 0 unknown, 1 portrait, 2 portrait upside down, 3 landscape left, 4 landscape right, 5 face up,
  /// 6 face down. Takes effect like a lifecycle change.
  void setDeviceOrientation(int orientation);

  /// The size of the main screen in points. One that is not finite is ignored.
  ///
  /// Warning: the library reads it once, with the first event.
  void setScreenSize(double width, double height);

  /// The name of the cellular carrier; absent without a subscription.
  void setCarrierName(std::optional<std::string> name);

  /// 0 not determined, 1 restricted, 2 denied, 3 authorised.
  void setTrackingAuthorizationStatus(std::uint64_t status);

  /// The text of a UUID; anything else counts as none.
  void setAdvertisingIdentifier(std::optional<std::string> identifier);

  PosixPlatform(const PosixPlatform&) = delete;
  PosixPlatform& operator=(const PosixPlatform&) = delete;

 private:
  friend PosixPlatform* internal::installedPlatform() noexcept;

  PosixPlatform() = default;
  ~PosixPlatform() = default;
};

}  // namespace veltrano
