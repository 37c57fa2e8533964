// zokFactory loads into a program that registers the gateway's protobuf
// messages itself, as the program and its plug-ins do (a second
// registration of the same messages aborts the load).

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "CommonMessages.pb.h"

TEST(FactoryLoad, LoadsBesideTheProgramsOwnProtocolMessages) {
    // The program's own messages are registered.
    ASSERT_NE(Protocol::VideoField::descriptor(), nullptr);
    void* library = dlopen(QVN_ZOKFACTORY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "_ZN3zok16CreateAudioInputERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEEiSt10shared_ptrIKNS_15IAudioSelectionEES5_S8_IKNS_18IGenericParametersEE"), nullptr)
        << dlerror();
    dlclose(library);
}
