#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "assets.h"
#include "lunQuery.h"
#include "marshallLunQuery.h"
#include "outputStream.h"
#include "query.h"

namespace {

// An output stream that collects everything printed into a string.
struct Capture {
    std::string text;
    OutputStream stream{flush, print, this};

    static int flush(void*) { return 0; }
    static int print(void* sink, const char* format, va_list args)
    {
        va_list copy;
        va_copy(copy, args);
        const int n = vsnprintf(nullptr, 0, format, copy);
        va_end(copy);
        std::string piece(static_cast<size_t>(n), '\0');
        vsnprintf(piece.data(), piece.size() + 1, format, args);
        static_cast<Capture*>(sink)->text += piece;
        return n;
    }
};

LunAsset* lun(uint64_t id)
{
    LunAsset* l = fcad_createLunAsset();
    l->fcpLunId = id;
    return l;
}

TargetLunInfo* target(const char* wwn)
{
    TargetLunInfo* t = fcad_createTargetLunInfo();
    fcad_copyText(t->targetPWWN, sizeof t->targetPWWN, wwn);
    return t;
}

} // namespace

TEST(MarshallLunInfo, DiskAndBareLunLayout)
{
    TargetLunInfo* info = target("2100002037a1b2c3");
    LunAsset* disk = lun(0);
    disk->luidValid = 1;
    strcpy(disk->luid, "600601601122334455667788");
    disk->capacityValid = 1;
    disk->numBlocks = 65535;
    disk->blockSize = 512;
    vectorAppend(info->luns, disk);
    vectorAppend(info->luns, lun(0x0001000000000000ULL));  // LUN 1, peripheral addressing

    Capture out;
    EXPECT_EQ(0, marshallLunInfo(&out.stream, 1, info));
    EXPECT_EQ("  <FCPTARGET.LUNINFO TargetPWWN=\"2100002037a1b2c3\">\r\n"
              "    <LUN.ASSET\r\n"
              "      FcpLunId=\"0000000000000000\"\r\n"
              "      LUID=\"600601601122334455667788\"\r\n"
              "      NumBlocks=\"65535\"\r\n"
              "      BlockSize=\"512\"\r\n"
              "    />\r\n"
              "    <LUN.ASSET\r\n"
              "      FcpLunId=\"0001000000000000\"\r\n"
              "    />\r\n"
              "  </FCPTARGET.LUNINFO>\r\n",
              out.text);
    fcad_destroyTargetLunInfo(info);
}

TEST(MarshallLunInfo, CapacityWithoutLuidAndTheLargestValues)
{
    LunAsset* l = lun(0x0102030480000000ULL);
    l->capacityValid = 1;
    l->numBlocks = 0xFFFFFFFFu;  // READ CAPACITY (10) for a LUN too large for it
    l->blockSize = 4096;
    Capture out;
    EXPECT_EQ(0, marshallLunAsset(&out.stream, 0, l));
    EXPECT_EQ("<LUN.ASSET\r\n"
              "  FcpLunId=\"0102030480000000\"\r\n"
              "  NumBlocks=\"4294967295\"\r\n"
              "  BlockSize=\"4096\"\r\n"
              "/>\r\n",
              out.text);
    fcad_destroyLunAsset(l);
}

TEST(MarshallLunInfo, ListInOrderEmptyTargetsAndMissingArguments)
{
    PtrVector* list = vectorCreate(4);
    Capture out;
    EXPECT_EQ(0, marshallAllLunInfo(&out.stream, 1, list));
    EXPECT_EQ("", out.text) << "an empty list writes nothing";

    vectorAppend(list, target("2100000000000001"));
    vectorAppend(list, target("2100000000000002"));
    EXPECT_EQ(0, marshallAllLunInfo(&out.stream, 1, list));
    EXPECT_EQ("  <FCPTARGET.LUNINFO TargetPWWN=\"2100000000000001\">\r\n"
              "  </FCPTARGET.LUNINFO>\r\n"
              "  <FCPTARGET.LUNINFO TargetPWWN=\"2100000000000002\">\r\n"
              "  </FCPTARGET.LUNINFO>\r\n",
              out.text);

    out.text.clear();
    TargetLunInfo* info = static_cast<TargetLunInfo*>(vectorElementAt(list, 0));
    LunAsset* l = lun(0);
    EXPECT_EQ(-1, marshallAllLunInfo(nullptr, 1, list));
    EXPECT_EQ(-1, marshallAllLunInfo(&out.stream, 1, nullptr));
    EXPECT_EQ(-1, marshallLunInfo(nullptr, 1, info));
    EXPECT_EQ(-1, marshallLunInfo(&out.stream, 1, nullptr));
    EXPECT_EQ(-1, marshallLunAsset(nullptr, 1, l));
    EXPECT_EQ(-1, marshallLunAsset(&out.stream, 1, nullptr));
    EXPECT_EQ("", out.text);
    fcad_destroyLunAsset(l);
    fcad_destroyList(list, fcad_destroyTargetLunInfo);
}

TEST(MarshallLunInfo, RequestTextIsEscapedInTheStartTag)
{
    // Target texts come from requests unchecked.
    TargetLunInfo* info = target("a\"b<c>&'");
    Capture out;
    marshallLunInfo(&out.stream, 0, info);
    EXPECT_EQ("<FCPTARGET.LUNINFO TargetPWWN=\"a&quot;b&lt;c&gt;&amp;&apos;\">\r\n"
              "</FCPTARGET.LUNINFO>\r\n",
              out.text);
    fcad_destroyTargetLunInfo(info);
}

TEST(LunQuery, CreateAndDestroyWithContents)
{
    Query* q = createLunQuery();
    ASSERT_NE(nullptr, q);
    EXPECT_EQ(3, q->kind);
    EXPECT_EQ(&invokeLunQuery, q->invoke);
    EXPECT_EQ(&destroyLunQuery, q->destroy);
    LunQueryBody* body = static_cast<LunQueryBody*>(q->body);
    ASSERT_NE(nullptr, body);
    EXPECT_EQ(0u, vectorSize(body->adapterTargets));
    EXPECT_EQ(0u, vectorSize(body->lunInfos));
    EXPECT_EQ(64, vectorCapacity(body->adapterTargets));
    EXPECT_EQ(64, vectorCapacity(body->lunInfos));

    // Everything in the body is released with it (checked by the leak
    // sanitizer).
    AdapterTarget* at = fcad_createAdapterTarget();
    vectorAppend(at->targets, strdup("2100000000000001"));
    vectorAppend(body->adapterTargets, at);
    TargetLunInfo* info = target("2100000000000001");
    vectorAppend(info->luns, lun(0));
    vectorAppend(body->lunInfos, info);
    queryDestroy(q);

    destroyLunQueryBody(nullptr);
    destroyLunQuery(nullptr);
}
