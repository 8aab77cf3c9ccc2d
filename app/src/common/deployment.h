#pragma once
// Where the outside systems of this deployment live: the storage mirrors of the cloud
// configuration, the provider's panel, the native library's key file and an extra CA
// certificate that the mirrors' server certificates may chain to.
//
// The shipped values are compiled in. A deployment file (JSON) and environment variables
// replace them, in that order, so a test or `make run` can point the app at local
// stand-ins:
//
//   NOVAREL_DEPLOYMENT_FILE  path of the deployment file; without it, "deployment.json"
//                            beside the executable is read when it exists
//   NOVAREL_MIRRORS          mirror URLs separated by commas or white space
//   NOVAREL_PANEL_URL        the panel's base URL
//   NOVAREL_KEY_FILE         the native library's key file (the library reads this name)
//   NOVAREL_MIRROR_CA_FILE   a PEM file of CA certificates trusted for the mirrors, besides
//                            the system's
//   NOVAREL_HELPER_PORT      the loopback port the helper service is asked on, so that test
//                            runs side by side each reach a service of their own; read
//                            outside Windows only, as the service itself reads it
//
// The deployment file holds any of {"mirrors": [..], "panelBaseUrl": "..",
// "keyFile": "..", "mirrorCaFile": ".."}. An extra CA only adds trust: no setting turns
// certificate checks off.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace novarel {

// The helper service's loopback port as shipped; its own side listens there too.
inline constexpr std::uint16_t shippedHelperPort = 52369;

// A deployment file or variable that cannot be used; what() says which and why.
class DeploymentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Deployment {
    // https URLs, each the file "novarel_v1.json" at the root of a storage bucket, in the
    // order in which they are raced.
    std::vector<std::string> mirrorUrls;
    // https, or http to a loopback address (the local panel stand-in).
    std::string panelBaseUrl;
    // None: the native library's own default.
    std::optional<std::string> keyFile;
    // None (the default): only the system's CA certificates are trusted.
    std::optional<std::string> mirrorCaFile;
    // On 127.0.0.1.
    std::uint16_t helperPort = shippedHelperPort;

    bool operator==(const Deployment &) const = default;

    // The compiled-in values of the shipped app.
    static Deployment shipped();

    // Reads an environment variable; none when it is not set.
    using Environment = std::function<std::optional<std::string>(const char *name)>;
    // Reads a whole file; throws DeploymentError when it cannot.
    using FileReader = std::function<std::string(const std::string &path)>;

    // The shipped values, replaced by the deployment file, then by the variables.
    // defaultFile: the file read when NOVAREL_DEPLOYMENT_FILE is not set (skipped when it
    // does not exist). Throws DeploymentError on a file or value that cannot be used.
    static Deployment load(const Environment &environment, const FileReader &readFile,
                           const std::function<bool(const std::string &)> &fileExists,
                           const std::string &defaultFile);

    // Applies one deployment file's text over these values.
    void applyFile(const std::string &text, const std::string &path);
};

// A deployment file is small; a larger one is refused.
inline constexpr long deploymentFileSizeLimit = 64 * 1024;

// The whole text of a deployment file. Reads at most the limit and one byte more, and only
// from a regular file (never a device or a FIFO). Throws DeploymentError with the reason.
std::string readDeploymentFile(const std::string &path);

// Refused deeper than this; a deployment file is flat.
inline constexpr int deploymentJsonDepthLimit = 8;

// The process-wide deployment, read from the real environment at first use. Throws
// DeploymentError at that first use when the settings cannot be used.
const Deployment &deployment();

// Hands the key file of the deployment file to the native library, which reads the
// variable NOVAREL_KEY_FILE when it starts; an explicitly set variable is left as it is.
// Called before the library is loaded.
void exportDeploymentForNativeLibrary(const Deployment &settings);

} // namespace novarel
