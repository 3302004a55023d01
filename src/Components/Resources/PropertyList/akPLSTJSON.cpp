#include "Resources/PropertyList/akPLSTJSON.h"

#include <cmath>

#include "Base/vnOSMessageLog.h"
#include "Base/vnOSStream.h"

namespace akPLST {

namespace {

// The writer's state for one call of writeJSON.
class Output {
public:
    enum Token { None = 0, BeginObject, EndObject, BeginArray, EndArray, Separator, KeySeparator };

    explicit Output(vnOS::OStream& out) : mOut(out) {}

    vnOS::OStream& stream() { return mOut; }

    void emit(Token token) {
        switch (token) {
            case BeginObject:
                mOut.put('{');
                indent(4);
                lineBreak();
                mOpen.push_back(token);
                break;
            case EndObject:
                indent(-4);
                lineBreak();
                mOut.put('}');
                mOpen.pop_back();
                break;
            case BeginArray:
                mOut.put('[');
                mOpen.push_back(token);
                break;
            case EndArray:
                mOut.put(']');
                mOpen.pop_back();
                break;
            case Separator:
                mOut.put(',');
                if (mLast == EndObject || mLast == EndArray ||
                    (!mOpen.empty() && mOpen.back() == BeginObject))
                    lineBreak();
                else
                    mOut.put(' ');
                break;
            case KeySeparator:
                mOut.write(": ");
                break;
            case None:
                break;
        }
        mLast = token;
    }

private:
    void indent(int delta) {
        mIndent += delta;
        mIndentText = vnString::CString(mIndent, ' ');
    }
    void lineBreak() {
        mOut.put('\n');
        if (mIndent > 0) mOut.write(mIndentText);
    }

    vnOS::OStream& mOut;
    Token mLast = None;
    int mIndent = 0;
    vnString::CString mIndentText;
    vn::vector<Token> mOpen;
};

// Issue 63: texts and keys went out unescaped, so a quote or a line break in
// a text made the output invalid JSON.
void writeQuoted(vnOS::OStream& out, const vnString::CString& text) {
    out.put('"');
    for (const char* p = text.c_str(); *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        switch (c) {
            case '"':
                out.write("\\\"");
                break;
            case '\\':
                out.write("\\\\");
                break;
            case '\b':
                out.write("\\b");
                break;
            case '\f':
                out.write("\\f");
                break;
            case '\n':
                out.write("\\n");
                break;
            case '\r':
                out.write("\\r");
                break;
            case '\t':
                out.write("\\t");
                break;
            default:
                if (c < 0x20)
                    out.printf("\\u%04x", c);
                else
                    out.put(static_cast<char>(c));
        }
    }
    out.put('"');
}

void writeItem(Output& output, const vn::Reference<const Item>& item) {
    vnOS::OStream& out = output.stream();
    if (vn::Reference<const Bool> b = asBool(item)) {
        out.printf("%s", b->value() ? "true" : "false");
    } else if (vn::Reference<const Double> d = asConstDouble(item)) {
        // JSON has no infinities and no NaN (issue 63).
        if (std::isfinite(d->value()))
            out.printf("%g", d->value());
        else
            out.write("null");
    } else if (vn::Reference<const String> s = asConstString(item)) {
        writeQuoted(out, s->value());
    } else if (vn::Reference<const Array> a = asConstArray(item)) {
        output.emit(Output::BeginArray);
        for (int i = 0; i < a->size(); ++i) {
            writeItem(output, a->get(i));
            if (i + 1 < a->size()) output.emit(Output::Separator);
        }
        output.emit(Output::EndArray);
    } else if (vn::Reference<const Dictionary> dict = asConstDictionary(item)) {
        output.emit(Output::BeginObject);
        int left = dict->size();
        for (const auto& entry : dict->entries()) {
            writeQuoted(out, entry.first);
            output.emit(Output::KeySeparator);
            writeItem(output, entry.second);
            if (--left > 0) output.emit(Output::Separator);
        }
        output.emit(Output::EndObject);
    }
}

}  // namespace

bool writeJSON(vnOS::IOStream& stream, vn::Reference<const Item> item) {
    vnOS::OStream out(stream);
    Output output(out);
    writeItem(output, item);
    out.put('\n');
    out.flush();
    return out.getError().code == 0;
}

vnString::CString toJSON(vn::Reference<const Item> item) {
    if (!item) return "{}";
    vnOS::MemoryIOStream stream(4096);
    stream.openForWrite();
    writeJSON(stream, item);
    stream.close();
    vnString::CString text;
    for (const vn::Reference<vnOS::MemoryIOStream::Block>& block : stream.getBlocks())
        text += vnString::CString(reinterpret_cast<const char*>(block->getData()), block->getSize());
    return text;
}

}  // namespace akPLST
