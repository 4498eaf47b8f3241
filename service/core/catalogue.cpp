/*
 * Looks up the title, column captions and design widths of a table's PDF listing in a fixed map
 * built once. The "school" table has two listings, and the condition chooses between them. Any
 * other table not in the map gets its own name as title and no columns, which Listing treats as
 * listing every column under its own name.
 */
#include "catalogue.h"

#include <map>

namespace svc {

Listing listingFor(const std::string& table, const std::string& condition)
{
    // A function-local static, so it is built on the first call and only read afterwards. Keys are
    // table names, except "school#personal", which is no table and is reached only through the
    // condition test below.
    static const std::map<std::string, Listing> listings = {
        {"school",
         {"幼儿园用户",
          {{"id", "编号", 50}, {"unitname", "单位名称", 180}, {"unitaddr", "地址", 160}, {"city", "市(县)", 50},
           {"area", "区", 50}, {"street", "街道", 140}, {"state", "状态", 50}, {"regdate", "注册日期", 140},
           {"manager", "负责人", 50}, {"manager_mob", "手机", 140}, {"manager_tel", "电话", 140},
           {"doctor", "保健医生", 90}, {"doctor_tel", "手机", 140}}}},
        {"school#personal",
         {"个人用户",
          {{"id", "编号", 60}, {"unitname", "名称", 120}, {"unitaddr", "地址", 200}, {"city", "市", 80},
           {"area", "区(县)", 80}, {"street", "街道(镇.乡)", 80}, {"manager_tel", "联系电话", 100},
           {"state", "状态", 60}, {"points", "帐户点数", 80}}}},
        {"school_manager",
         {"妇保所用户",
          {{"id", "编号", 50}, {"unitname", "名称", 150}, {"unitaddr", "地址", 150}, {"scope", "管理范围", 180},
           {"linker", "联系人", 50}, {"linkertel", "联系电话", 80}, {"state", "状态", 40}, {"VER", "VER", 50}}}},
        {"goods",
         {"商品管理",
          {{"id", "编号", 60}, {"goods_type", "分类", 100}, {"goods_name", "名称", 100}, {"goods_price", "单价", 60},
           {"goods_desc", "说明", 250}, {"days", "有效时段(天)", 120}, {"fn", "文件名称", 220}}}},
        {"code_city", {"城市", {{"city_id", "编号", 60}, {"city_name", "名称", 200}}}},
        {"code_area", {"区(县)", {{"area_id", "编号", 60}, {"area_name", "名称", 200}}}},
        {"help_article",
         {"帮助中心", {{"id", "编号", 50}, {"title", "标题", 570}, {"sdate", "发布时间", 150}, {"catalog", "分类", 200}}}},
        {"system_notice",
         {"通知中心",
          {{"id", "编号", 50}, {"catalog", "分类", 100}, {"title", "标题", 300}, {"to_user_list", "接收人", 400},
           {"sdate", "日期", 120}, {"append_raw", "附件文件", 120}, {"develop", "发布", 40}}}},
        {"foodinfo_article", {"营养知识", {{"id", "编号", 50}, {"title", "标题", 700}, {"sdate", "发布时间", 150}}}},
        {"school_log",
         {"用户充值记录",
          {{"sdate", "日期", 150}, {"uid", "单位ID", 70}, {"uname", "单位名称", 280}, {"action", "行为", 60},
           {"oldval", "原有", 80}, {"val", "增加值", 120}}}},
        {"unit_doctor_apply",
         {"保健医生审核",
          {{"id", "申请编号", 60}, {"unit_id", "单位ID", 60}, {"city", "市", 70}, {"area", "区(县)", 70},
           {"unit_name", "单位名称", 230}, {"cname", "医生姓名", 60}, {"sex", "性别", 35}, {"tel", "手机", 85},
           {"applydate", "申请日期", 85}, {"sdate", "审核日期", 83}, {"state", "状态", 50}, {"memo", "文本", 120}}}},
        {"supply_price",
         {"常用食物库",
          {{"foodcat", "食物分类", 100}, {"foodid", "食物编号", 50}, {"foodname", "食物名称", 180},
           {"supply", "提供人", 80}, {"area", "区域", 60}, {"price", "单价", 65}, {"baseweight", "重量(g)", 55},
           {"url", "食物链接", 250}}}},
        {"dris_v2",
         {"DRIs",
          {{"called", "儿童年龄", 90}, {"AGE", "年龄", 50}, {"sex", "性别", 50}, {"ENGK", "能量KCAL", 80},
           {"PR", "蛋白质", 60}, {"FA_R", "脂肪能量%", 65}, {"FA_W", "脂肪", 60}, {"VA", "视黄醇", 60},
           {"CARB", "碳水化和物", 70}, {"Vb1", "Vb1", 60}, {"VB2", "VB2", 50}, {"VB3", "VB3", 50}, {"VC", "VC", 50},
           {"CA", "钙", 50}, {"ZN", "锌", 50}, {"Fe", "铁", 50}, {"SE", "硒", 50}, {"VE", "VE", 50},
           {"st_year", "标准年份", 50}}}},
    };
    std::string key = table;
    // A plain substring test. Any condition holding the text, e.g. "ent_type = '个人'", selects the
    // individual users' listing, wherever the text appears in it.
    if (table == "school" && condition.find("个人") != std::string::npos)
        key = "school#personal";
    auto it = listings.find(key);
    if (it != listings.end())
        return it->second;
    // A table missing from the map still gets a listing: its name as title and no columns.
    return Listing{table, {}};
}

} // namespace svc
