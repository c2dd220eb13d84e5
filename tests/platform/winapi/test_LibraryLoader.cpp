/*
 * Checks that a library loads under its Windows name, in either case and without the extension,
 * that its entries can be looked up by name and called, and that a missing library or entry gives
 * null instead.
 */
#include "platform/mci/Mci.h"
#include "platform/winapi/LibraryLoader.h"

#include <gtest/gtest.h>

TEST(LibraryLoader, WindowsNameOfTheMediaLibrary_LoadsItFromBesideTheCaller) {
    for (const char* name : {"winmm.dll", "WINMM.DLL", "winmm"}) {
        HMODULE module = LoadLibraryA(name);
        ASSERT_NE(module, nullptr) << name;

        auto send = reinterpret_cast<MciSendStringAProc>(GetProcAddress(module, "mciSendStringA"));
        auto text =
            reinterpret_cast<MciGetErrorStringAProc>(GetProcAddress(module, "mciGetErrorStringA"));
        ASSERT_NE(send, nullptr);
        ASSERT_NE(text, nullptr);
        // An unknown command needs no sound device, and its specific error code proves that the
        // call reached the library's own code.
        EXPECT_EQ(send("dance", nullptr, 0, 0), MCIERR_UNRECOGNIZED_COMMAND);
        EXPECT_TRUE(FreeLibrary(module));
    }
}

TEST(LibraryLoader, MissingLibraryOrEntry_GivesNull) {
    EXPECT_EQ(LoadLibraryA("nosuch.dll"), nullptr);
    EXPECT_EQ(LoadLibraryA(""), nullptr);
    EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "mciSendStringA"), nullptr);

    HMODULE module = LoadLibraryA("winmm.dll");
    ASSERT_NE(module, nullptr);
    // The module itself is loaded here, so the null can only mean that the entry is missing.
    EXPECT_EQ(GetProcAddress(module, "mciSendCommandA"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(nullptr));
}
