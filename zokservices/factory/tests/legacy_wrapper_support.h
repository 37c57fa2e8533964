#pragma once

// The legacy wrappers' surroundings in tests: a stub media tool that answers
// with the media file's own bytes (each "media" file holds the XML the tool
// reports), and a plug-in folder holding the test plug-ins and vsrc_color,
// which the wrappers are given.

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/plugin/Plugin.h"
#include "testsupport/testsupport.h"
#include "transcoder/mediatool/VrkFluxbench.h"

namespace legacytest {

// The message of the runtime error f throws, "(no error)" when none.
inline std::string ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

// What a wrapper throws when it has no implementation to call.
inline constexpr const char* kNoImpl = "The underlying implementation is nullptr. ";

class LegacyEnvironment {
 public:
    LegacyEnvironment() {
        const std::filesystem::path tool = m_tool.WriteFile("fluxbench",
                                                            "#!/bin/sh\n"
                                                            "for a in \"$@\"; do case \"$a\" in\n"
                                                            "  /PATH=*) in=\"${a#/PATH=}\" ;;\n"
                                                            "  /OUTPUTPATH=*) out=\"${a#/OUTPUTPATH=}\" ;;\n"
                                                            "esac; done\n"
                                                            "cp \"$in\" \"$out\"\n");
        ::chmod(tool.c_str(), 0755);
        VrkFluxbenchIPCClient::SetToolFolder(m_tool.Path());
        for (const char* p : {QVN_LEGACY_SCRIPTED, QVN_ASRC_TONE, QVN_VSRC_COLOR}) {
            const std::filesystem::path file(p);
            std::filesystem::create_symlink(file, m_plugins.File(file.filename().string()));
        }
    }
    ~LegacyEnvironment() { VrkFluxbenchIPCClient::SetToolFolder({}); }

    // The plug-in folders a wrapper searches: the test's only.
    std::vector<std::filesystem::path> Folders() const { return {m_plugins.Path()}; }

    // A media file whose description names the audio and video plug-ins.
    std::string Media(const std::string& name, const std::string& audioCodec, const std::string& videoCodec,
                      int sampleRate = 48000) const {
        std::string xml = "<infos><videocodec>" + videoCodec + "</videocodec>";
        if (!audioCodec.empty())
            xml += "<nbaudio>1</nbaudio><audiocodec>" + audioCodec + "</audiocodec><AudioSampleRate>" +
                   std::to_string(sampleRate) + "</AudioSampleRate>";
        xml += "</infos>\n";
        return m_media.WriteFile(name, xml).string();
    }

    // The scripted plug-in's record of calls since the last look.
    static std::string ScriptedCalls() {
        std::string error;
        void* module = qvn::platform::plugin::OpenResolvedPlugin(QVN_LEGACY_SCRIPTED, "legacy_scripted", error);
        auto calls = reinterpret_cast<void (*)(char*, unsigned)>(qvn::platform::plugin::FindSymbol(module, "ScriptedCalls"));
        std::string text(1 << 16, '\0');
        if (calls != nullptr) calls(text.data(), static_cast<unsigned>(text.size()));
        qvn::platform::plugin::ClosePlugin(module);
        return text.c_str();
    }
    static const void* ScriptedPicture() {
        std::string error;
        void* module = qvn::platform::plugin::OpenResolvedPlugin(QVN_LEGACY_SCRIPTED, "legacy_scripted", error);
        auto picture = reinterpret_cast<const void* (*)()>(qvn::platform::plugin::FindSymbol(module, "ScriptedPicture"));
        const void* p = picture != nullptr ? picture() : nullptr;
        qvn::platform::plugin::ClosePlugin(module);
        return p;
    }

 private:
    qvn::testsupport::TempDir m_tool{"qvn-legacy-tool-"};
    qvn::testsupport::TempDir m_plugins{"qvn-legacy-plugins-"};
    qvn::testsupport::TempDir m_media{"qvn-legacy-media-"};
};

}  // namespace legacytest
