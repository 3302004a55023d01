/*
 * Checks how a call context picks its transaction mode from the operation type, and which services
 * can be reached while it lives. A Context works by scope: building one puts call information in
 * force for Application::getCurrentCallInfo, and leaving the scope takes it away again, also when
 * an exception does it. The tests hold contexts in nested blocks and look before, inside and
 * after. The open document's redraw signal, counted in a global, shows whether the end of a
 * context sent an update.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "Application/UI/akUIApplication.h"
#include "Application/UI/akUIContext.h"
#include "Application/UI/akUIDocument.h"
#include "ApplicationSupport.h"
#include "Document/Model/akDMDDocument.h"

namespace context_test {
namespace {

using akUI::Application;
using akUI::Context;

// Global because the connected handler is a plain function with no state of its own. A test sets
// it to zero just before the part it counts.
int redraws = 0;
void noteRedraw(akUI::Document*) { ++redraws; }

struct ContextTest : ::testing::Test {
    document_test::FakeImageIO images;
    app_test::Factory factory;
};

TEST(Context, TypesGiveModesAndKinds) {
    struct Case {
        Context::OperationType type;
        Context::TransactionMode mode;
        bool interaction, untransacted;
    };
    const Case cases[] = {
        {Context::InteractionBegin, Context::Keep, true, false},
        {Context::InteractionContinue, Context::Keep, true, false},
        {Context::InteractionEnd, Context::Keep, true, false},
        {Context::Transacted, Context::OpenUndoable, false, false},
        {Context::Untransacted, Context::Keep, false, true},
        {Context::UntransactedUpdating, Context::Keep, false, true},
        {Context::ApplicationLevel, Context::CommitPending, false, false},
    };
    document_test::FakeImageIO images;
    app_test::Factory factory;
    Application app(&images, &factory, new app_test::Timers, 1);
    ASSERT_TRUE(app.newDocument());
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.type));
        EXPECT_EQ(Context::modeFor(c.type), c.mode);
        // Each row's context ends with its turn of the loop, so the next row starts again as an
        // outermost call.
        Context context(&app, c.type);
        EXPECT_EQ(context.getMode(), c.mode);
        EXPECT_EQ(context.isInteraction(), c.interaction);
        EXPECT_EQ(context.isUntransacted(), c.untransacted);
    }
}

TEST_F(ContextTest, DocumentCallsRunInTheDocumentsServicesApplicationCallsInTheApplications) {
    Application app(&images, &factory, new app_test::Timers, 1);
    ASSERT_TRUE(app.newDocument());
    akUI::Document* document = app.getCurrentDocument();
    vnRTB::connectGlobal(document->redraw, new vnRTB::FunctionArgGlobal<akUI::Document*>(&noteRedraw));
    redraws = 0;
    {
        Context outer(&app, Context::Transacted);
        EXPECT_EQ(outer.getDocument(), document);
        // Kept to compare identity: the nested context has to give this very object, both while it
        // lives and after it ends.
        const akSupport::CallInfo* info = Application::getCurrentCallInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->get<akDMD::Document>(), document->getDataModel());
        EXPECT_EQ(info->get<akEV::Timers>() != nullptr, true);
        {
            Context inner(&app, Context::Untransacted);
            EXPECT_EQ(Application::getCurrentCallInfo(), info) << "nested calls share the outermost one's";
        }
        EXPECT_EQ(Application::getCurrentCallInfo(), info);
    }
    EXPECT_EQ(Application::getCurrentCallInfo(), nullptr);
    EXPECT_EQ(redraws, 1) << "the transacted call redraws, the nested query does not";
    redraws = 0;
    {
        Context context(&app, Context::ApplicationLevel);
        // Null although a document is open: the operation type decides this, not the state of the
        // application.
        EXPECT_EQ(context.getDocument(), nullptr);
        const akSupport::CallInfo* info = Application::getCurrentCallInfo();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->get<Application>(), &app);
        EXPECT_EQ(info->get<akDMD::Document>(), nullptr) << "the application's services only";
    }
    EXPECT_EQ(redraws, 1) << "an application-level operation ends with an update signal";
    EXPECT_EQ(Application::getCurrentCallInfo(), nullptr);
}

TEST_F(ContextTest, AnExceptionLeavesNoCallInformationInForce) {
    Application app(&images, &factory, new app_test::Timers, 1);
    ASSERT_TRUE(app.newDocument());
    for (Context::OperationType type : {Context::Transacted, Context::ApplicationLevel}) {
        // The context is destroyed while the exception unwinds, before the macro catches it, so
        // the check that follows sees what its destructor left.
        EXPECT_THROW(
            {
                Context context(&app, type);
                throw std::runtime_error("inside");
            },
            std::runtime_error);
        EXPECT_EQ(Application::getCurrentCallInfo(), nullptr);
        // The next operation opens afresh.
        Context again(&app, type);
        EXPECT_NE(Application::getCurrentCallInfo(), nullptr);
    }
}

TEST_F(ContextTest, WithoutADocumentACallGetsTheApplicationsServices) {
    Application app(&images, &factory, new app_test::Timers, 1);
    ASSERT_EQ(app.getCurrentDocument(), nullptr);
    // The type that takes the document's services when one is open falls back to the application's
    // here, so get<Application>() gives &app.
    Context context(&app, Context::Transacted);
    ASSERT_NE(Application::getCurrentCallInfo(), nullptr);
    EXPECT_EQ(Application::getCurrentCallInfo()->get<Application>(), &app);
}

}  // namespace
}  // namespace context_test
