// The pages' texts in the three languages the client speaks, chosen by app.oclocale.
"use strict";
const pageTexts = {
  "zh-cn": {
    chooseFolder: "选择上传位置", choose: "确定", cancel: "取消", loading: "正在加载…", failed: "无法读取文件夹列表",
    close: "关闭", copy: "复制链接", copied: "已复制", copyFailed: "无法复制",
    externalTitle: "外链共享", internalTitle: "内链共享", settings: "链接设置", hideSettings: "收起设置",
    toInternal: "内链共享", toExternal: "外链共享", webClient: "在网页端管理",
    validity: "有效期", days: "天", openLink: "开启链接", updateLink: "更新有效期", closeLink: "关闭链接",
    linkClosedNow: "链接未开启", endsAt: "有效期至 ", linkFailed: "无法读取链接",
    internalHint: "可访问该文档的用户可通过此链接在客户端中打开它",
    noDocument: "没有选中的文档", pathFailed: "无法读取文档路径",
    favoritesTitle: "我的收藏", favoritesEmpty: "还没有收藏的文档", favoritesFailed: "无法读取收藏列表",
    name: "名称", size: "大小", modified: "修改时间", actions: "操作",
    download: "下载", open: "打开", showFolder: "打开所在文件夹", unfavorite: "取消收藏", removeFailed: "无法取消收藏",
    previewFailed: "无法预览该文档", previewOther: "该类型的文档无法预览", previewTooLarge: "文档过大，无法预览",
    pdfMore: "仅显示前 %1 页，共 %2 页"
  },
  "zh-tw": {
    chooseFolder: "選擇上傳位置", choose: "確定", cancel: "取消", loading: "正在載入…", failed: "無法讀取資料夾清單",
    close: "關閉", copy: "複製連結", copied: "已複製", copyFailed: "無法複製",
    externalTitle: "外鏈共享", internalTitle: "內鏈共享", settings: "連結設定", hideSettings: "收起設定",
    toInternal: "內鏈共享", toExternal: "外鏈共享", webClient: "在網頁端管理",
    validity: "有效期", days: "天", openLink: "開啟連結", updateLink: "更新有效期", closeLink: "關閉連結",
    linkClosedNow: "連結未開啟", endsAt: "有效期至 ", linkFailed: "無法讀取連結",
    internalHint: "可存取該文件的使用者可透過此連結在用戶端中開啟它",
    noDocument: "沒有選取的文件", pathFailed: "無法讀取文件路徑",
    favoritesTitle: "我的收藏", favoritesEmpty: "還沒有收藏的文件", favoritesFailed: "無法讀取收藏清單",
    name: "名稱", size: "大小", modified: "修改時間", actions: "操作",
    download: "下載", open: "開啟", showFolder: "開啟所在資料夾", unfavorite: "取消收藏", removeFailed: "無法取消收藏",
    previewFailed: "無法預覽該文件", previewOther: "該類型的文件無法預覽", previewTooLarge: "文件過大，無法預覽",
    pdfMore: "僅顯示前 %1 頁，共 %2 頁"
  },
  "en-us": {
    chooseFolder: "Choose where to upload", choose: "OK", cancel: "Cancel", loading: "Loading…", failed: "The folders could not be read",
    close: "Close", copy: "Copy link", copied: "Copied", copyFailed: "The link could not be copied",
    externalTitle: "Share by link", internalTitle: "Share with users", settings: "Link settings", hideSettings: "Hide settings",
    toInternal: "Share with users", toExternal: "Share by link", webClient: "Manage in the web client",
    validity: "Valid for", days: "days", openLink: "Open the link", updateLink: "Change the end", closeLink: "Close the link",
    linkClosedNow: "The link is not open", endsAt: "Valid until ", linkFailed: "The link could not be read",
    internalHint: "Users who can see this document open it in the client with this link",
    noDocument: "No document is selected", pathFailed: "The document's path could not be read",
    favoritesTitle: "My favorites", favoritesEmpty: "No favorites yet", favoritesFailed: "The favorites could not be read",
    name: "Name", size: "Size", modified: "Modified", actions: "Actions",
    download: "Download", open: "Open", showFolder: "Show in folder", unfavorite: "Remove", removeFailed: "The favorite could not be removed",
    previewFailed: "This document cannot be previewed", previewOther: "Documents of this type cannot be previewed",
    previewTooLarge: "This document is too large to preview",
    pdfMore: "The first %1 of %2 pages are shown"
  }
};
function pageText(locale, key) {
  const table = pageTexts[locale] || pageTexts["en-us"];
  return table[key];
}
