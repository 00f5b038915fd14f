#include <vlm/sim/city/news.hpp>

#include <vlm/core/log.hpp>

namespace vlm::sim::city {

std::uint32_t news_event(City&, GameState&, unsigned id) {
    if (id < 1 || id > last_news_id) {
        VLM_LOG("city", error, "news_event: id {} outside 1..149", id);
        return 0;
    }
    VLM_LOG("city", debug, "news_event: news {} not fired, the city has no news model", id);
    return 0;
}

} // namespace vlm::sim::city
