/*
 * Compares encoded form bodies byte for byte with literal text, using real files in a temporary
 * folder for the values that name a path. The first test covers data, string and file values, part
 * order and the empty form. The second checks that a failed read reports the path and leaves the
 * caller's body as it was.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Online/vnMarketplaceMultipart.h"

using namespace vnOnline;

namespace {

namespace fs = std::filesystem;

using Value = vnMarketplaceFormValue;

// Owns a fresh folder for one test and deletes it with its contents when the test's scope ends.
struct UploadFolder {
    std::string path;
    UploadFolder() {
        path = (fs::temp_directory_path() / "multipart-XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in place, so it needs the string's own writable buffer,
        // and path then holds the real name.
        if (!mkdtemp(path.data())) ADD_FAILURE() << "no folder";
    }
    ~UploadFolder() {
        // With an error_code, remove_all reports a failed removal there instead of throwing out of
        // the destructor.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

}  // namespace

TEST(MarketplaceMultipart, EachKindOfValueIsWrittenByteForByte) {
    UploadFolder folder;
    fs::create_directories(folder.path + "/plans.pdf.d");
    const std::string file = folder.path + "/plans.pdf.d/LayoutPlans-1.eps";
    // The explicit length keeps the bytes after the embedded NUL; without it the string would stop
    // after 4 of its 8 bytes.
    const std::string fileBytes("%!PS\0\r\n\xff", 8);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the encoder reads them.
    std::ofstream(file, std::ios::binary) << fileBytes;
    const std::string bytes("a\0b\r\n", 5);

    struct Case {
        const char* name;
        vnMarketplaceForm form;
        std::string expected;
    };
    // A part opens with "--" plus the boundary and ends in CRLF, even after data that itself ends
    // in CRLF. The z, a case would fail if keys were sorted.
    const Case cases[] = {
        {"data under k",
         {{"k", Value::data(bytes)}},
         "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"k\"; filename=\"k\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\n" +
             bytes + "\r\n--0xKhTmLbOuNdArY--\r\n"},
        {"string",
         {{"title", Value::string("Caf\u00e9 plans")}},
         "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\nCaf\u00e9 plans\r\n"
         "--0xKhTmLbOuNdArY--\r\n"},
        {"empty string",
         {{"e", Value::string("")}},
         "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; "
         "name=\"e\"\r\n\r\n\r\n--0xKhTmLbOuNdArY--\r\n"},
        {"file named by its last component",
         {{file, Value::file(file)}},
         "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"" + file +
             "\"; filename=\"LayoutPlans-1.eps\"\r\nContent-Type: application/octet-stream\r\n\r\n" +
             fileBytes + "\r\n--0xKhTmLbOuNdArY--\r\n"},
        {"keys in insertion order",
         {{"z", Value::string("1")}, {"a", Value::string("2")}},
         "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; name=\"z\"\r\n\r\n1\r\n"
         "--0xKhTmLbOuNdArY\r\nContent-Disposition: form-data; "
         "name=\"a\"\r\n\r\n2\r\n--0xKhTmLbOuNdArY--\r\n"},
        {"no keys", {}, "--0xKhTmLbOuNdArY--\r\n"},
    };
    for (const Case& c : cases) {
        // Success must replace old content, not append to it.
        std::string body = "stale";
        std::string error;
        ASSERT_TRUE(vnMarketplaceMultipartBody(c.form, vnMarketplaceBoundary, body, &error))
            << c.name << error;
        EXPECT_EQ(body, c.expected) << c.name;
    }
}

TEST(MarketplaceMultipart, AnUnreadableFileFailsNamingItAndLeavesTheBody) {
    UploadFolder folder;
    const std::string missing = folder.path + "/gone.eps";
    std::string body = "before";
    std::string error;
    // The readable part comes first, so an encoder writing straight into body would already have
    // changed it when the missing file fails.
    const vnMarketplaceForm form = {{"a", Value::string("x")}, {missing, Value::file(missing)}};
    EXPECT_FALSE(vnMarketplaceMultipartBody(form, vnMarketplaceBoundary, body, &error));
    EXPECT_EQ(body, "before");
    EXPECT_NE(error.find(missing), std::string::npos) << error;
}
