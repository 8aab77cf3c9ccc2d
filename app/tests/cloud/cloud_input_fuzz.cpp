// What comes from outside on the cloud configuration's way in: a mirror's body (decoded as
// Base64 with white space anywhere) and a deployment file. The first byte picks which.
// A body either decodes, to bytes whose own Base64 has the body's length without white space
// and decodes to them again, or fails with the "not valid base64" text; a deployment file either applies with https mirrors only or
// fails with DeploymentError. Nothing else may happen.
#include "common/deployment.h"
#include "controller/init_cloud_config.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <cctype>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) return 0;
    const char *text = reinterpret_cast<const char *>(data + 1);
    const std::size_t length = size - 1;
    using namespace novarel;
    if (data[0] % 2 == 0) {
        const QByteArray body(text, static_cast<qsizetype>(length));
        try {
            const ByteString bytes = decodeCloudConfigCiphertext(body);
            QByteArray compact;
            for (char c : body)
                if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') compact += c;
            const QByteArray again =
                QByteArray(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size())).toBase64();
            if (again.size() != compact.size() || decodeCloudConfigCiphertext(again) != bytes) std::abort();
        } catch (const CloudConfigStartupError &e) {
            if (std::string(e.what()).rfind("Cloud config is not valid base64: ", 0) != 0) std::abort();
        }
    } else {
        Deployment deployment = Deployment::shipped();
        try {
            deployment.applyFile(std::string(text, length), "fuzz.json");
            // The scheme is case-blind; "HTTPS://a" is as good as "https://a".
            for (const auto &url : deployment.mirrorUrls) {
                std::string scheme = url.substr(0, 8);
                for (char &c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (scheme != "https://") std::abort();
            }
        } catch (const DeploymentError &) {
        }
    }
    return 0;
}
