/*
 * Turns the request record into one JSON object and back. Encoding and decoding report failure as
 * no value, and decoding checks the whole document before any field is used.
 */
#include "bridge/RelayEnvelope.h"

#include "bridge/Base64.h"
#include "core/Json.h"

namespace korvane {

std::optional<std::string> encodeEnvelope(const RelayEnvelope& envelope) {
    try {
        Json object = Json::object();
        object["provider"] = envelope.provider;
        object["interactive"] = envelope.interactive;
        // Base64 carries input that is not valid UTF-8 through JSON unchanged. It turns 3 bytes
        // into 4 characters, so the message limit leaves room for a little under 393216 bytes of
        // input.
        object["input"] = base64::encode(envelope.input);
        if (envelope.receipt) object["receipt"] = *envelope.receipt;
        // A provider word that is not UTF-8 is repaired, as argument strings are elsewhere.
        return writeJson(object);
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

std::optional<RelayEnvelope> decodeEnvelope(std::string_view bytes) {
    std::optional<Json> document = parseJson(bytes);
    if (!document || !document->is_object()) return std::nullopt;
    RelayEnvelope envelope;
    std::optional<std::string> provider = jsonString(*document, "provider");
    std::optional<bool> interactive = jsonBool(*document, "interactive");
    std::optional<std::string> input = jsonString(*document, "input");
    if (!provider || !interactive || !input) return std::nullopt;
    std::optional<std::string> decoded = base64::decode(*input);
    if (!decoded) return std::nullopt;
    // A null counts as missing, but a wrong type such as 1 refuses the whole envelope rather than
    // being read as false.
    if (const Json* receipt = jsonMember(*document, "receipt"); receipt && !receipt->is_null()) {
        if (!receipt->is_boolean()) return std::nullopt;
        envelope.receipt = receipt->get<bool>();
    }
    envelope.provider = std::move(*provider);
    envelope.interactive = *interactive;
    envelope.input = std::move(*decoded);
    return envelope;
}

}  // namespace korvane
