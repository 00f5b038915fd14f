#pragma once
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace vlm::test {

/// Sets environment variables for one test and puts the old values back at its end: the SDL
/// drivers are chosen per test ("SDL_VIDEODRIVER=dummy", ...).
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<std::string, std::string>> values) {
        for (const auto& [name, value] : values)
            set(name, value);
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second.first)
                ::setenv(it->first.c_str(), it->second.second.c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void set(const std::string& name, const std::string& value) {
        const char* old = std::getenv(name.c_str());
        saved_.push_back({name, {old != nullptr, old ? old : ""}});
        ::setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> saved_;
};

/// The drivers of a run without display, audio device or GPU.
inline ScopedEnvironment headless_drivers(const char* audio = "dummy") {
    return ScopedEnvironment{
        {"SDL_VIDEODRIVER", "dummy"}, {"SDL_RENDER_DRIVER", "software"}, {"SDL_AUDIODRIVER", audio}};
}

} // namespace vlm::test
