/*
 * Builds a JSON document from nlohmann's SAX events, which parseLineJson sets going and
 * LineJsonBuilder receives. The builder keeps a stack with one frame for each open array or
 * object, and each finished value goes through put() into the innermost frame. Closing a container
 * pops its frame and puts the finished container into its parent, so the document grows from the
 * inside out; the value put with no frame open is the root. The same stack gives the nesting depth
 * and the member path compared with TextCut. Failures leave by exception, never by a false return.
 */
#include "core/line_json.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace novarel {

namespace {

class LineJsonBuilder {
public:
    LineJsonBuilder(int maxDepth, const TextCut *cut) : maxDepth_(maxDepth), cut_(cut) {}

    bool null() { return put(Json()); }
    bool boolean(bool value) { return put(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return put(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return put(Json(value)); }
    bool number_float(Json::number_float_t value, const Json::string_t &) { return put(Json(value)); }
    bool string(Json::string_t &value) {
        // A new text rather than the reader's own shortened: that would keep its capacity.
        if (cut_ && value.size() > cut_->maxBytes && atCutPath()) return put(Json(cut_->cut(value)));
        return put(Json(std::move(value)));
    }
    bool binary(Json::binary_t &value) { return put(Json::binary(std::move(value))); }

    bool start_object(std::size_t) {
        open(true);
        return true;
    }
    bool key(Json::string_t &key) {
        // The key waits in its frame until its value is complete. While an inner container is
        // open, the outer frames therefore still hold the names that lead to it, which atCutPath()
        // reads.
        frames_.back().key = std::move(key);
        return true;
    }
    bool end_object() {
        Frame frame = std::move(frames_.back());
        // The frame must go before put(), or the object would be added to itself instead of to its
        // parent.
        frames_.pop_back();
        return put(makeObject(frame.members));
    }
    bool start_array(std::size_t) {
        open(false);
        return true;
    }
    bool end_array() {
        Json array = std::move(frames_.back().array);
        frames_.pop_back();
        return put(std::move(array));
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &error) {
        throw LineJsonError(error.what());
    }

    Json take() { return std::move(root_); }

private:
    struct Frame {
        bool object = false;
        Json array;
        std::vector<std::pair<std::string, Json>> members;
        std::string key;
    };

    bool atCutPath() const {
        if (frames_.size() != cut_->path.size()) return false;
        // For {"data": {"data": {"Payload": "x"}}} three frames are open when the text arrives,
        // with the keys data, data and Payload. An array on the way never matches.
        for (std::size_t i = 0; i < frames_.size(); ++i)
            if (!frames_[i].object || frames_[i].key != cut_->path[i]) return false;
        return true;
    }

    void open(bool object) {
        // Checked before the push: with maxDepth 2, [[1]] is read and the third bracket of [[[1]]]
        // throws.
        if (static_cast<int>(frames_.size()) >= maxDepth_)
            throw JsonTooDeepError("the JSON document is nested more than " + std::to_string(maxDepth_) +
                                   " levels deep");
        Frame frame;
        frame.object = object;
        if (!object) frame.array = Json::array();
        frames_.push_back(std::move(frame));
    }

    bool put(Json value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return true;
        }
        Frame &top = frames_.back();
        if (top.object) top.members.emplace_back(std::move(top.key), std::move(value));
        else top.array.get_ref<Json::array_t &>().push_back(std::move(value));
        return true;
    }

    static Json makeObject(std::vector<std::pair<std::string, Json>> &members) {
        Json object = Json::object();
        // The ordered object is a vector of pairs underneath; filled through the vector, it
        // neither searches nor grows.
        std::vector<Json::object_t::value_type> &map = object.get_ref<Json::object_t &>();
        // Besides saving copies, this keeps the string_view keys of the index valid: they point
        // into the map's own strings, which a reallocation would move.
        map.reserve(members.size());
        // Few members: look for a repeated key directly; many: through an index, so that a
        // hostile line with many keys costs no more than linear time.
        constexpr std::size_t kDirect = 16;
        std::unordered_map<std::string_view, std::size_t> index;
        for (auto &[key, value] : members) {
            std::size_t at = map.size();
            if (members.size() <= kDirect) {
                for (std::size_t i = 0; i < map.size(); ++i)
                    if (map[i].first == key) {
                        at = i;
                        break;
                    }
            } else if (auto found = index.find(key); found != index.end()) {
                at = found->second;
            }
            if (at < map.size()) {
                // With {"a":1,"b":2,"a":3} the second "a" finds place 0, so the result is a=3,
                // b=2.
                map[at].second = std::move(value);
                continue;
            }
            map.emplace_back(std::move(key), std::move(value));
            if (members.size() > kDirect) index.emplace(map.back().first, map.size() - 1);
        }
        return object;
    }

    int maxDepth_;
    const TextCut *cut_;
    std::vector<Frame> frames_;
    Json root_;
};

} // namespace

Json parseLineJson(std::string_view text, int maxDepth, const TextCut *cut) {
    LineJsonBuilder builder(maxDepth, cut);
    // The result needs no check, since the handlers return true or throw.
    Json::sax_parse(text, &builder);
    return builder.take();
}

} // namespace novarel
