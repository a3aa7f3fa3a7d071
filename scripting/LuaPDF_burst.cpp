// Lua bursting: the job script splits its job by page contents.

#include "scripting/LuaPDF.h"

#include <cassert>

#include <lua.hpp>

#include "formatting/FmtStream.h"

#include "formatting/FmtStreamFlt.h"
#include "jobs/JobFiles.h"
#include "platform/KvError.h"
#include "scripting/LuaState.h"

void TLuaPDF::LuaBurst(TLuaTableMessage& Message) {
    TFmtStreamLua* Text = FJobText.get();
    if (!Text || !Text->IsOpen())
        return;
    Text->FirstPage();
    const int Pages = Text->LastPage();
    for (int Page = 1; Page <= Pages && !Text->Stopped(); ++Page) {
        if (!BurstPage(Message, Page)) {
            Text->Stop();
            break;
        }
        ++FGroupPages;
        if (Page < Pages)
            Text->NextPage();
    }
    // After a failed burst file the last group stays unwritten: the file
    // then falls short of the report and the engine refuses to split by it.
    try {
        if (FGroupsStarted > 1 && !Text->Stopped())
            WriteBurstRecord(true);
        if (FBurstFile)
            FBurstFile->Close();
    } catch (const KvError&) {
        Text->Stop();
    }
    FBurstFile.reset();
}

bool TLuaPDF::BurstPage(TLuaTableMessage& Message, [[maybe_unused]] int Page) {
    assert(FJobText->EventPage() == Page && "bursting shows its pages in order");
    lua_State* L = FLua;
    // Page.text and Page.lineno as a freshly shown page has them.
    LuaGetRef(L, FJobText->PageRef());
    const int PageTable = lua_gettop(L);
    LuaPushStore(L, PageTable);
    lua_getfield(L, -1, "texts");
    if (lua_istable(L, -1)) {
        LuaPushStore(L, -1);
        lua_rawgeti(L, -1, 1);
    } else {
        lua_pushliteral(L, "");
    }
    LuaRawSetField(L, PageTable, "text");
    lua_pushinteger(L, 1);
    LuaRawSetField(L, PageTable, "lineno");
    lua_settop(L, 0);

    // A failing OnBurstPage leaves the page as if it had returned.
    if (FEvents.OnBurstPage != LuaNoRef) {
        LuaGetRef(L, FEvents.OnBurstPage);
        LuaGetRef(L, FJobText->PageRef());
        LuaGetRef(L, FMessageRef);
        LuaGetRef(L, FJobRef);
        static_cast<void>(TLuaState::Of(L).Call(3, 0));
        lua_settop(L, 0);
    }

    const std::string Text = Message.BurstText(L, FMessageRef);
    if (Text.empty() || Text == FGroupBurstText)
        return true;
    bool Written = true;
    try {
        if (FGroupsStarted > 0)
            WriteBurstRecord(FGroupAddrCode != Message.AddrCode());
    } catch (const KvError&) {
        Written = false;
    }
    // The pages before the first burst text belong to the first group, as
    // the engine rebuilds the groups from page 1 on. A group whose start
    // the burst file missed still counts: the count then says the job must
    // be split, and the engine refuses the short file instead of giving the
    // whole report to one recipient.
    FGroupPages = FGroupsStarted == 0 ? FGroupPages + 1 : 1;
    FGroupAddrCode = Message.AddrCode();
    FGroupBurstText = Text;
    ++FGroupsStarted;
    return Written;
}

void TLuaPDF::WriteBurstRecord(bool AddrChanges) {
    if (!FBurstFile)
        FBurstFile = std::make_unique<TFltWriter>(FmtStreamPath(FConFilePath, TJobFiles::ExtFlt));
    FBurstFile->Write({FGroupPages - 1, FGroupAddrCode, FGroupBurstText, AddrChanges});
}
