// The pages' texts in the three languages the client speaks, chosen by app.oclocale.
"use strict";
const pageTexts = {
  "zh-cn": { chooseFolder: "选择上传位置", choose: "确定", cancel: "取消", loading: "正在加载…", failed: "无法读取文件夹列表" },
  "zh-tw": { chooseFolder: "選擇上傳位置", choose: "確定", cancel: "取消", loading: "正在載入…", failed: "無法讀取資料夾清單" },
  "en-us": { chooseFolder: "Choose where to upload", choose: "OK", cancel: "Cancel", loading: "Loading…", failed: "The folders could not be read" }
};
function pageText(locale, key) {
  const table = pageTexts[locale] || pageTexts["en-us"];
  return table[key];
}
